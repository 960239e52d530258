// The update context, the token rule and transaction folder names.
#include "update/context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/launcher_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "update/bootstrap_paths.h"

namespace tarnwhistle::update_core {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// A single signing key is generated on the first call and kept in a function-local static, so
// every test in this file builds its launcher configuration from the same key.
const testing::SigningKey& key() {
  static const testing::SigningKey shared = testing::SigningKey::generate();
  return shared;
}

// The bootstrap path is relative and holds a "./" segment, so it must be made absolute against the
// current folder and normalised, without creating any folder.
TEST(BuildContextTest, KeepsTheConfigurationAndAnAbsoluteBootstrapFolderThatNeedNotExist) {
  const testing::TempDir temp;
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current folder moves to the temporary folder so "not-yet/./bootstrap" resolves beneath it.
  // It is restored before any ASSERT, which could return early and leave the process inside a
  // folder the TempDir then removes.
  std::filesystem::current_path(temp.path());
  const auto context = build_context(testing::test_launcher_config(key()),
                                     "not-yet/./bootstrap", temp / "game");
  std::filesystem::current_path(previous);
  ASSERT_THAT(context, Succeeded());
  // The "./" segment is dropped: "not-yet/./bootstrap" becomes temp/not-yet/bootstrap.
  EXPECT_EQ(context->bootstrap, temp / "not-yet/bootstrap");
  EXPECT_EQ(context->game_root, temp / "game");
  EXPECT_EQ(context->config.update, testing::test_update_config());
  EXPECT_NE(context->client, nullptr);
  // Building the context only names the bootstrap folder; nothing under it is created.
  EXPECT_FALSE(std::filesystem::exists(temp / "not-yet"));
}

TEST(BuildContextTest, RefusesBadFoldersInOrder) {
  const testing::TempDir temp;
  std::filesystem::create_directory(temp / "real");
  // "link" points at a real folder, so it can be tested both as the last segment of a path and as
  // a folder in its middle.
  std::filesystem::create_directory_symlink(temp / "real", temp / "link");
  const struct {
    std::filesystem::path bootstrap;
    std::filesystem::path game_root;
    std::string_view text;
  } cases[] = {
      {"", temp / "game", "Filesystem refused: cannot make an empty path absolute"},
      {temp / "link/bootstrap", temp / "game", "Link/reparse path refused"},
      {temp / "link", temp / "game", "Link/reparse path refused"},
      {temp / "bootstrap", temp / "link/game", "Link/reparse path refused"},
  };
  // Both paths are streamed with each failure, so the failing case can be told apart from the
  // others that share the same message.
  for (const auto& c : cases) {
    EXPECT_THAT(build_context(testing::test_launcher_config(key()), c.bootstrap, c.game_root),
                FailedWith(c.text))
        << c.bootstrap << " " << c.game_root;
  }
}

TEST(CheckTokenTest, AcceptsOnlyThirtyTwoLowerCaseHexCharacters) {
  EXPECT_THAT(check_token("0123456789abcdef0123456789abcdef"), Succeeded());
  EXPECT_THAT(check_token("ffffffffffffffffffffffffffffffff"), Succeeded());
  // The last entry is 31 hex digits followed by a NUL byte. Its explicit length of 32 keeps the
  // NUL inside the view, so the right length alone is not enough to pass.
  const std::string_view refused[] = {
      "0123456789abcdef0123456789abcdeF",      // one upper-case letter
      "0123456789abcdef0123456789abcde",       // 31
      "0123456789abcdef0123456789abcdef0",     // 33
      "",                                      //
      "01234567-89ab-4def-8123-456789abcdef",  // a UUID with hyphens
      "{0123456789abcdef0123456789abcde}",     // braces
      "0123456789abcdef0123456789abcdeg",      // not hexadecimal
      std::string_view("0123456789abcdef0123456789abcde\0", 32),
  };
  for (const std::string_view token : refused) {
    EXPECT_THAT(check_token(token), FailedWith("Launcher token refused")) << token;
  }
}

TEST(TransactionDirTest, NamesTheFolderOnlyForAValidToken) {
  const testing::TempDir temp;
  const update::Context context =
      testing::test_context(testing::test_launcher_config(key()), temp / "bootstrap", temp / "game");
  EXPECT_EQ(transaction_dir(context, "0123456789abcdef0123456789abcdef"),
            temp / "bootstrap/transaction-0123456789abcdef0123456789abcdef");
  // A token carrying a parent-folder segment is refused with the token error rather than joined
  // onto the bootstrap folder.
  EXPECT_THAT(transaction_dir(context, "../0123456789abcdef0123456789ab"),
              FailedWith("Launcher token refused"));
  // Naming the transaction folder creates neither that folder nor the bootstrap folder.
  EXPECT_FALSE(std::filesystem::exists(temp / "bootstrap"));
}

}  // namespace
}  // namespace tarnwhistle::update_core
