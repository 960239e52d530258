tw_bench(shell SOURCES shell_bench.cpp DEPS tw_shell tw_shell_page)
