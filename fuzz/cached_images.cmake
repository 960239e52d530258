# The start-up check of the cached images: data URL, Base64 and canonical form, on one thread
# and on several.
tw_fuzz(cached_images SOURCES cached_images_fuzz.cpp DEPS tw_news)
