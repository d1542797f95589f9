# BuildDisplayFrame against a memcpy of the DisplayFrame, and PaintDisplay into a 600 x 500 image control.
if(TARGET ostrel_view_painter)
  add_executable(bench_view ${CMAKE_CURRENT_LIST_DIR}/view_bench.cpp)
  target_link_libraries(bench_view PRIVATE ostrel_view_painter benchmark::benchmark Qt6::Gui)
  ostrel_target_defaults(bench_view)
endif()
