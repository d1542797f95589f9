# One complete frame in acquisition mode without corrections: from the last
# image event to the painted picture. The console's services are the tests' doubles.
if(TARGET ostrel_events AND TARGET ostrel_view_painter AND TARGET ostrel_test_support)
  add_executable(bench_reception ${CMAKE_CURRENT_LIST_DIR}/reception_bench.cpp)
  target_link_libraries(bench_reception
    PRIVATE ostrel_events ostrel_view_painter ostrel_test_support benchmark::benchmark Qt6::Gui)
  ostrel_target_defaults(bench_reception)
endif()
