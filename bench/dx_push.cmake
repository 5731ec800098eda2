velquor_bench(dx_push_bench bench/dx_push.cpp DEPS velquor_dxtrade_push)
