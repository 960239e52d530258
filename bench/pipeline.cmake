# A full game install from the loopback HTTPS test server against curl, unzip and sha256sum of the
# same bytes, and the install's peak resident memory for two archive sizes.
tw_bench(pipeline SOURCES pipeline_bench.cpp safe_zip_archive.cpp bench_children.cpp
         background_writer.cpp
         ${PROJECT_SOURCE_DIR}/tests/game/test_context.cpp
         DEPS tw_game tw_http tw_zip_builder tw_test_tls_server tw_test_signing tw_test_support)
