if(TARGET velquor_render)
  velquor_bench(orders_frame_bench ${PROJECT_SOURCE_DIR}/bench/orders_frame.cpp DEPS velquor_render)
endif()
