tw_fuzz(setup_report
  SOURCES setup_report_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/main/setup_args.cpp
          ${PROJECT_SOURCE_DIR}/src/main/setup_report.cpp
  DEPS tw_records tw_common)
target_include_directories(fuzz_setup_report PRIVATE ${PROJECT_SOURCE_DIR}/src)
