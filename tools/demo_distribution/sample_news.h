// The demo's news: a few French articles and their images in the three formats the launcher
// accepts (PNG, JPEG, WebP), painted from a small procedural scene so the page shows pictures.
#pragma once

#include <string>
#include <vector>

#include "news/article.h"

namespace tarnwhistle::demo {

struct NewsImage {
  std::string path;  // the server path, under /news/img/
  std::string bytes;
};

struct SampleNews {
  std::vector<news::Article> articles;  // images as HTTPS URLs on `origin`
  std::vector<NewsImage> images;
};

[[nodiscard]] SampleNews sample_news(const std::string& origin);

}  // namespace tarnwhistle::demo
