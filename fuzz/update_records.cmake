# The self-update records and their rules, read from a scratch bootstrap folder.
tw_fuzz(update_records SOURCES update_records_fuzz.cpp DEPS tw_fuzz_signing_kit)
