# The signature check and the launcher publication check behind it.
tw_fuzz(publication_signature SOURCES publication_signature_fuzz.cpp DEPS tw_fuzz_signing_kit)
