# Gain between bright levels next to the plain flat field, and averaging 16 frames next to memcpy of the same
# traffic, in one program so both see the same machine.
if(TARGET ostrel_image_correction)
  add_executable(bench_calibration_figures ${CMAKE_CURRENT_LIST_DIR}/calibration_figures_bench.cpp)
  target_link_libraries(bench_calibration_figures PRIVATE ostrel_image_correction benchmark::benchmark)
  ostrel_target_defaults(bench_calibration_figures)
endif()
