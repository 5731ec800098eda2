velquor_bench(model_state_bench ${PROJECT_SOURCE_DIR}/bench/model_state.cpp DEPS velquor_model)
