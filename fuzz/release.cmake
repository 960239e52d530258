# The download URL rules (with the URL parser behind them) and the release manifest rules that
# run once a manifest's signature is verified.
tw_fuzz(release_url SOURCES release_url_fuzz.cpp DEPS tw_release)
tw_fuzz(release_manifest SOURCES release_manifest_fuzz.cpp DEPS tw_release)
