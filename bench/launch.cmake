# One pass of the client acknowledgement wait, and a client start.
tw_bench(launch SOURCES launch_bench.cpp DEPS tw_launch tw_test_fake_client)
