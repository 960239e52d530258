# The launcher publication's document rules, which run once its signature is verified.
tw_fuzz(update_publication SOURCES update_publication_fuzz.cpp DEPS tw_update)
