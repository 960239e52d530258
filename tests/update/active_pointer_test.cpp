// Reading the active pointer: every rule in its order.
#include "update/active_pointer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "release/check.h"
#include "support/result_matchers.h"
#include "update/helper_bundle.h"
#include "update_fixture.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

// Each test starts with the fixture launcher's helper bundle installed, under the name held in
// bundle_.
class ReadPointerTest : public testing::UpdateTest {
 protected:
  void SetUp() override { ASSERT_EQ(install_helper_bundle(context_, launcher()), bundle_); }

  void write_pointer(std::string_view bytes) { write_file(context_.bootstrap / "active.json", bytes); }
  // Builds the object form with the values inserted unescaped; the doubled braces are fmt's
  // literal braces. For example, pointer_json("ab", "t") gives
  // {"format":1,"bundle":"ab","target":"t"}.
  std::string pointer_json(std::string_view bundle, std::string_view target, int format = 1) {
    return fmt::format(R"({{"format":{},"bundle":"{}","target":"{}"}})", format, bundle, target);
  }

  std::string bundle_ = release::sha256_hex(kLauncherBytes);
};

// Both forms decode to the same Pointer. The spaces around the array show that surrounding
// whitespace is accepted.
TEST_F(ReadPointerTest, ReadsAValidPointerInObjectOrArrayForm) {
  const update::Pointer expected{1, bundle_, launcher().string()};
  write_pointer(pointer_json(bundle_, launcher().string()));
  EXPECT_EQ(read_pointer(context_), expected);
  write_pointer(fmt::format(R"( [1, "{}", "{}"] )", bundle_, launcher().string()));
  EXPECT_EQ(read_pointer(context_), expected);
}

TEST_F(ReadPointerTest, RefusesEachFaultWithItsText) {
  const std::string target = launcher().string();
  std::string upper = bundle_;
  // Putting uppercase letters into a real hash makes an otherwise valid pointer fail with "Invalid
  // SHA256".
  upper[0] = 'A';
  upper[1] = 'B';
  // A well-formed hash with no bundle folder behind it, so reading it fails in the filesystem.
  const std::string absent_bundle = release::sha256_hex("no such build");
  const std::string tampered = release::sha256_hex("tampered");
  // The folder exists, but its helper's bytes do not hash to the folder name.
  write_file(context_.bootstrap / tampered / "helper.exe", "something else");
  const struct {
    std::string bytes;  // empty: no file at all
    std::string_view text;
    bool prefix_only = false;
  } cases[] = {
      {"", "Filesystem refused: No such file or directory (os error 2)"},
      {std::string(4097, ' '), "Metadata size refused"},
      {"\xEF\xBB\xBF" + pointer_json(bundle_, target), "JSON size/BOM refused"},
      {pointer_json(bundle_, target) + "x", "Strict JSON refused: ", true},
      {R"({"format":1,"bundle":"x","target":"y","extra":1})", "Strict JSON refused: ", true},
      {pointer_json(bundle_, target, 2), "Launcher pointer format refused"},
      {pointer_json(upper, target), "Invalid SHA256"},
      {pointer_json(bundle_, "TarnwhistleLauncher.exe"), "Fixed launcher target refused"},
      {pointer_json(bundle_, (context_.bootstrap / "x.exe").string()),
       "Launcher target inside bootstrap refused"},
      {pointer_json(absent_bundle, target),
       "Filesystem refused: No such file or directory (os error 2)"},
      {pointer_json(tampered, target), "Launcher helper bundle hash refused"},
  };
  for (const auto& c : cases) {
    // The old file is removed first, so the empty-bytes case really finds no file. The extra-field
    // case is refused as JSON even though its hash and target are also bad.
    fs::remove(context_.bootstrap / "active.json");
    if (!c.bytes.empty()) {
      write_pointer(c.bytes);
    }
    if (c.prefix_only) {
      EXPECT_THAT(read_pointer(context_), FailedStartingWith(c.text)) << c.bytes;
    } else {
      EXPECT_THAT(read_pointer(context_), FailedWith(c.text)) << c.bytes;
    }
  }
}

TEST_F(ReadPointerTest, AnEmptyPointerFileIsRefusedBySize) {
  write_pointer("");
  EXPECT_THAT(read_pointer(context_), FailedWith("Metadata size refused"));
  // Exactly 4096 bytes passes the size check (4097 did not) and reaches the JSON parser, which
  // refuses "[]".
  write_pointer(std::string(4096 - 2, ' ') + "[]");
  EXPECT_THAT(read_pointer(context_), FailedStartingWith("Strict JSON refused: "));
}

}  // namespace
}  // namespace tarnwhistle::update_core
