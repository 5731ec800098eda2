velquor_bench(ui_bench ${PROJECT_SOURCE_DIR}/bench/ui.cpp DEPS velquor_ui)
