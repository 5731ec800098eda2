velquor_bench(model_json_bench ${PROJECT_SOURCE_DIR}/bench/model_json.cpp DEPS velquor_model)
