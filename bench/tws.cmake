velquor_bench(tws_bench bench/tws.cpp DEPS velquor_tws)
# The stand-in gateway's message writers build the input.
target_sources(tws_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/fakes/tws_replies.cpp)
