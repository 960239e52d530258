// Articles for tests: a valid article with every text chosen by the test.
#pragma once

#include <optional>
#include <string>

#include "news/article.h"

namespace tarnwhistle::news::testing {

inline Article make_article(std::string id, std::string date = "2024-05-01",
                            std::optional<std::string> image = std::nullopt) {
  Article article;
  article.id = std::move(id);
  article.title = "Titre";
  article.publishedAt = std::move(date);
  article.summary = "Résumé";
  article.category = "Patch";
  article.bodyHtml = "<p>Corps</p>";
  article.image = std::move(image);
  return article;
}

}  // namespace tarnwhistle::news::testing
