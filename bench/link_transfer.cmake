# Frame transfer through the link client against a plain TCP transfer of the same bytes.
if(TARGET detector_link)
  add_executable(bench_link_transfer ${CMAKE_CURRENT_LIST_DIR}/link_transfer.cpp)
  target_link_libraries(bench_link_transfer PRIVATE detector_link benchmark::benchmark Threads::Threads)
  ostrel_target_defaults(bench_link_transfer)
endif()
