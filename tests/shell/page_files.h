// The page folder the build embeds, and the page's files as the tables list them, for tests that
// compare the embedded record with its sources.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace tarnwhistle::testing {

inline const std::filesystem::path kPageDir = TW_PAGE_DIR;

inline constexpr std::array<std::string_view, 14> kPageKeys = {
    "/app.js",           "/security-tests.js",         "/assets/news-course.svg",
    "/security.js",      "/tests.html",                "/index.html",
    "/news-tests.js",    "/update-tests.html",         "/assets/news-community.svg",
    "/styles.css",       "/operation-tests.html",      "/update-tests.js",
    "/operation-tests.js", "/news-tests.html"};

inline constexpr std::array<std::string_view, 6> kScriptHashOrder = {
    "/news-tests.js", "/operation-tests.js", "/update-tests.js",
    "/security.js",   "/app.js",             "/security-tests.js"};

}  // namespace tarnwhistle::testing
