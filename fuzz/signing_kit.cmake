# The tests' signing kit and launcher fixtures for the targets that need a valid signature: key
# pairs made when a target starts, never committed.
add_library(tw_fuzz_signing_kit STATIC
  ${PROJECT_SOURCE_DIR}/tests/support/signing_kit.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/release_fixture.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/launcher_fixture.cpp)
target_include_directories(tw_fuzz_signing_kit PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tw_fuzz_signing_kit PUBLIC tw_update tw_release tw_records tw_common
                      PkgConfig::FMT OpenSSL::Crypto)
