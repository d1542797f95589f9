# The event log's AddLog on a full log of 100,000 rows against a full log of 1,000 rows, and its memory.
if(TARGET ostrel_app AND TARGET ostrel_test_support)
  add_executable(bench_event_log ${CMAKE_CURRENT_LIST_DIR}/event_log_bench.cpp)
  target_link_libraries(bench_event_log PRIVATE ostrel_app ostrel_test_support benchmark::benchmark Qt6::Widgets)
  ostrel_target_defaults(bench_event_log)
endif()
