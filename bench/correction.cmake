# The acquisition line-up with every correction on, from the last image event to the saved file and the picture.
if(TARGET ostrel_correction AND TARGET ostrel_view_painter AND TARGET panel_sim_core)
  add_executable(bench_correction ${CMAKE_CURRENT_LIST_DIR}/correction_bench.cpp)
  target_link_libraries(bench_correction PRIVATE ostrel_correction ostrel_view_painter panel_sim_core
    benchmark::benchmark Qt6::Gui)
  target_include_directories(bench_correction PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  ostrel_target_defaults(bench_correction)
endif()
