// A full news cache as the fullest valid one a launcher may hold at start-up: 20 articles, 18 of
// them with a 1280 x 720 photo-like canonical PNG (the cumulative pixel quota of a load admits no
// more), each body 2,000 characters. Shared by the cache-load and the cold-start benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "news/png_test_support.h"

namespace tarnwhistle::bench {

inline constexpr int kFullCacheArticles = 20;
inline constexpr int kFullCacheImages = 18;

// A photo-like picture: soft gradients and blobs, plus noise in the lowest bit of one pixel in
// four, so that it does not compress like a flat test pattern.
[[nodiscard]] news::testing::Rgba photo(std::uint32_t seed);

// `image` as the canonical PNG the news service keeps.
[[nodiscard]] std::string canonical_png(const news::testing::Rgba& image);

// Writes news-cache.json in `news_folder` (created) for the feed `feed_url`, fetched at
// `fetched_at` (seconds since 1970). Gives the bytes of its canonical images.
std::uint64_t write_full_news_cache(const std::filesystem::path& news_folder,
                                    std::string_view feed_url, std::uint64_t fetched_at);

}  // namespace tarnwhistle::bench
