if(TARGET velquor_render)
  velquor_bench(render_bench ${PROJECT_SOURCE_DIR}/bench/render.cpp DEPS velquor_render)
endif()
