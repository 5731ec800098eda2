velquor_bench(dx_push_stream_bench bench/dx_push_stream.cpp DEPS velquor_dxtrade_ws)
# The stand-in DXtrade server and its push channel serve the frames.
find_package(ZLIB REQUIRED)
target_sources(dx_push_stream_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/fakes/dxtrade_server.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/dxtrade_push.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/ws_server.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/loopback_listener.cpp
  ${PROJECT_SOURCE_DIR}/tests/fakes/test_ca.cpp)
target_link_libraries(dx_push_stream_bench PRIVATE ZLIB::ZLIB wslay::wslay OpenSSL::SSL OpenSSL::Crypto fmt::fmt)
