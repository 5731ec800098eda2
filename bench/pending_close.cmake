if(TARGET velquor_keys)
  velquor_bench(pending_close_bench ${CMAKE_CURRENT_LIST_DIR}/pending_close.cpp DEPS velquor_keys)
endif()
