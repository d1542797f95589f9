# BrightLevel against a plain read of the frame; the bad pixel map kernel against MedianFilter radius 1.
if(TARGET ostrel_calibration AND TARGET ostrel_image_correction)
  add_executable(bench_calibration ${CMAKE_CURRENT_LIST_DIR}/calibration_bench.cpp)
  target_link_libraries(bench_calibration PRIVATE ostrel_calibration ostrel_image_correction benchmark::benchmark)
  ostrel_target_defaults(bench_calibration)
endif()
