#include "install_config/path_key.h"

#include <gtest/gtest.h>

namespace tarnwhistle::install_config {
namespace {

TEST(PathKeyTest, LowerCasesWithFullUnicodeMappingAndDropsTrailingSeparators) {
  EXPECT_EQ(path_key("/Games/TARNWHISTLE/"), "/games/tarnwhistle");
  EXPECT_EQ(path_key("/Games//Tarn///"), "/games/tarn");
  EXPECT_EQ(path_key("/"), "");
  // Full mapping: capital I with dot above becomes two code points, not one.
  EXPECT_EQ(path_key("/\xC4\xB0"), "/i\xCC\x87");
  EXPECT_EQ(path_key("/\xC3\x84RGER"), "/\xC3\xA4rger");
  // A byte that is not UTF-8 becomes U+FFFD.
  EXPECT_EQ(path_key("/a\xFF"), "/a\xEF\xBF\xBD");
  // "\" is a name character here, never a separator.
  EXPECT_EQ(path_key("/A\\B"), "/a\\b");
}

TEST(PathKeyTest, SameOrUnderComparesWholeComponents) {
  EXPECT_TRUE(same_or_under("/Win", "/win"));
  EXPECT_TRUE(same_or_under("/WIN/games", "/win/"));
  EXPECT_TRUE(same_or_under("/win//games", "/win"));
  EXPECT_FALSE(same_or_under("/windows", "/win"));
  EXPECT_FALSE(same_or_under("/win\\games", "/win"));
  EXPECT_TRUE(same_or_under("/anything", "/"));
}

TEST(PathKeyTest, PathEqualityIgnoresSeparatorRunsButNotCase) {
  EXPECT_TRUE(paths_equal("/a//b/", "/a/b"));
  EXPECT_FALSE(paths_equal("/a/B", "/a/b"));
  EXPECT_FALSE(paths_equal("a/b", "/a/b"));
  EXPECT_FALSE(paths_equal("/a/./b", "/a/b"));
}

}  // namespace
}  // namespace tarnwhistle::install_config
