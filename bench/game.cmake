# File hashing and the installed-payload check against sha256sum, and a loopback HTTPS download
# against curl -o, on 1 GiB each.
tw_bench(game SOURCES game_bench.cpp DEPS tw_game tw_http tw_test_tls_server tw_test_signing
         tw_test_support)
