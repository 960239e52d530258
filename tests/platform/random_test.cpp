// Random bytes and the tokens made from them.
#include <set>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "platform/random.h"
#include "support/result_matchers.h"

namespace tarnwhistle::platform {
namespace {

using testing::Succeeded;

TEST(NewToken, IsAVersion4UuidInLowerCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto token = new_token();
    ASSERT_THAT(token, Succeeded());
    EXPECT_TRUE(is_lower_hex(*token, 32)) << *token;
    EXPECT_EQ((*token)[12], '4');
    EXPECT_NE(std::string("89ab").find((*token)[16]), std::string::npos);
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(RandomBytes, FillsLargeRequests) {
  // getrandom may return short above 256 bytes; the whole buffer must still be filled.
  std::vector<std::uint8_t> bytes(1 << 20, 0);
  ASSERT_THAT(random_bytes(bytes), Succeeded());
  // The last kilobyte of a filled megabyte is all zero with negligible chance.
  EXPECT_TRUE(std::any_of(bytes.end() - 1024, bytes.end(), [](std::uint8_t b) { return b != 0; }));
}

}  // namespace
}  // namespace tarnwhistle::platform
