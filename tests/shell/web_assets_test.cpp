// The embedded page against its sources: every stream, every hash, the page lists, and how a
// damaged stream is treated.
#include "shell/web_assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <brotli/encode.h>

#include <string>

#include "common/base64.h"
#include "shell/page_files.h"
#include "support/temp_dir.h"

namespace tarnwhistle::shell {
namespace {

using ::testing::ElementsAreArray;
using testing::kPageDir;
using testing::kPageKeys;
using testing::kScriptHashOrder;

// Drops the key's leading "/" and reads that file under kPageDir as raw bytes, so CR LF pairs in
// the source survive.
std::string source_of(std::string_view key) {
  return testing::read_file(kPageDir / std::string(key.substr(1)));
}

// Drops each CR that is directly followed by LF and keeps a lone CR, so "a\r\nb" is hashed as
// "a\nb". The SHA-256 digest is then base64-encoded and wrapped as 'sha256-…'.
std::string sha256_source(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
  }
  // EVP_MAX_MD_SIZE fits any digest. EVP_Digest stores the real size in length, 32 bytes for
  // SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(lf.data(), lf.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + base64_encode({reinterpret_cast<const char*>(digest), length}) + "'";
}

// The keys must come out in the tables' order, not sorted. find() must decompress each stream back
// to the exact source bytes.
TEST(EmbeddedPage, HoldsTheFourteenFilesInTableOrderEachAsItsSourceBytes) {
  const WebAssets assets = embedded_web_assets();
  std::vector<std::string_view> keys;
  for (const auto& file : assets.files()) keys.push_back(file.path);
  EXPECT_THAT(keys, ElementsAreArray(kPageKeys));
  for (const auto& file : assets.files()) {
    SCOPED_TRACE(file.path);
    // One complete brotli stream whose header declares a 22-bit window: the low four bits of the
    // first byte are 1011 (0x1B for a file that compresses, 0x0B when the encoder stores a tiny
    // file uncompressed).
    ASSERT_FALSE(file.stream.empty());
    EXPECT_EQ(static_cast<unsigned char>(file.stream.front()) & 0x0F, 0x0B);
    const auto bytes = assets.find(file.path);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, source_of(file.path));  // CR LF kept, exact length and content
  }
}

// The hashes follow kScriptHashOrder rather than file order, and each is of the script kind.
TEST(EmbeddedPage, ScriptHashesAreTheSha256OfEachScriptWithCrLfAsLfInListOrder) {
  const WebAssets assets = embedded_web_assets();
  std::vector<PolicyHash> expected;
  std::vector<std::string> sources;
  for (const auto key : kScriptHashOrder) sources.push_back(sha256_source(source_of(key)));
  for (const auto& source : sources) expected.push_back({HashKind::kScript, source});
  EXPECT_THAT(assets.script_hashes(), ElementsAreArray(expected));
  for (const auto& hash : assets.script_hashes()) {
    // 53 characters are the 8 of "'sha256-", the 44 base64 characters of a 32-byte digest, and the
    // closing quote.
    EXPECT_EQ(hash.source.size(), 53u) << hash.source;
  }
}

// /update-tests.js holds CR LF pairs, so it is stored raw but hashed with them turned into LF.
// Index 2 is its place in kScriptHashOrder. The hash of the raw bytes must differ, which proves
// the normalisation took place.
TEST(EmbeddedPage, TheCrLfScriptIsHashedInItsLfFormButStoredWithCrLf) {
  const std::string raw = source_of("/update-tests.js");
  ASSERT_NE(raw.find("\r\n"), std::string::npos) << "the checkout lost the file's CR LF";
  const WebAssets assets = embedded_web_assets();
  EXPECT_EQ(*assets.find("/update-tests.js"), raw);
  EXPECT_EQ(assets.script_hashes()[2].source, sha256_source(raw));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(raw.data(), raw.size(), digest, &length, EVP_sha256(), nullptr);
  const std::string of_raw =
      "'sha256-" + base64_encode({reinterpret_cast<const char*>(digest), length}) + "'";
  EXPECT_NE(assets.script_hashes()[2].source, of_raw);
}

// All five HTML pages carry empty hash lists, so each page's policy gets only the six script
// hashes. An unknown key also gets the six.
TEST(EmbeddedPage, EveryHtmlPageHasAnEmptyInlineScriptList) {
  const WebAssets assets = embedded_web_assets();
  std::vector<std::string_view> pages;
  for (const auto& page : assets.page_hashes()) {
    pages.push_back(page.path);
    EXPECT_TRUE(page.hashes.empty()) << page.path;
  }
  EXPECT_THAT(pages, ::testing::UnorderedElementsAre("/update-tests.html", "/news-tests.html",
                                                     "/tests.html", "/index.html",
                                                     "/operation-tests.html"));
  // Each HTML page gets the six script hashes and nothing more; any other key gets the six too.
  EXPECT_THAT(assets.policy_hashes("/index.html"), ElementsAreArray(assets.script_hashes()));
  EXPECT_THAT(assets.policy_hashes("/nowhere"), ElementsAreArray(assets.script_hashes()));
}

// Compresses at quality 9 with a 22-bit window in generic mode. The buffer is the encoder's
// worst-case size plus slack, then shrunk to the size actually written. A failed call is recorded
// by EXPECT_TRUE, but the helper still returns.
std::string compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small record whose streams the test controls.
struct SmallRecord {
  // Members are set up in declaration order, so good and big_text exist before the streams built
  // from them. files holds views of these strings, so the record must outlive any WebAssets made
  // from it.
  std::string good = compress("hello");
  // One MiB of a single letter compresses to a stream far shorter than its output, so find() must
  // not cap the output at the input length.
  std::string big_text = std::string(1 << 20, 'a');
  std::string big = compress(big_text);
  // trailing adds a byte after a complete stream, truncated loses the last byte, and garbage is no
  // stream at all. empty.txt has a zero-length stream.
  std::string trailing = good + std::string(1, '\0');
  std::string truncated = good.substr(0, good.size() - 1);
  std::string garbage = "\xff\xff\xff\xff";
  std::vector<AssetFile> files{{"/good.txt", good},           {"/big.txt", big},
                               {"/trailing.txt", trailing},   {"/truncated.txt", truncated},
                               {"/garbage.txt", garbage},     {"/empty.txt", std::string_view()}};
};

// find() matches the key exactly and returns nullopt for any stream that does not decode
// completely and cleanly. Such a stream is treated like an absent key.
TEST(WebAssetsFind, ExactKeyOnlyAndADamagedStreamCountsAsMissing) {
  const SmallRecord record;
  // The record's files are passed with no script hashes and no page hashes, so only find() is
  // exercised.
  const WebAssets assets(record.files, {}, {});
  struct Case {
    std::string_view key;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"/good.txt", "hello"},
      {"/big.txt", record.big_text},   // output far beyond the stream's length
      {"/GOOD.txt", std::nullopt},     // letter case counts
      {"good.txt", std::nullopt},      // no leading "/"
      {"/good.txt ", std::nullopt},    // nothing trimmed
      {"/trailing.txt", std::nullopt}, // bytes after the end of the stream
      {"/truncated.txt", std::nullopt},
      {"/garbage.txt", std::nullopt},
      {"/empty.txt", std::nullopt},
      {"/absent.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assets.find(c.key), c.bytes) << c.key;
  }
}

constexpr PolicyHash kScript[] = {{HashKind::kScript, "'sha256-A'"}};
constexpr PolicyHash kPageOwn[] = {{HashKind::kScript, "'sha256-B'"},
                                   {HashKind::kStyle, "'sha256-C'"}};
constexpr PageHashes kPages[] = {{"/page.html", kPageOwn}};

// policy_hashes returns the global script list first, then the page's own hashes in their order,
// style kinds included. The key match is exact, so "/PAGE.html" gets only the global list.
TEST(WebAssetsPolicyHashes, ListThenThePagesOwnInOrder) {
  const WebAssets assets({}, kScript, kPages);
  EXPECT_THAT(assets.policy_hashes("/page.html"),
              ElementsAreArray(std::vector<PolicyHash>{{HashKind::kScript, "'sha256-A'"},
                                                       {HashKind::kScript, "'sha256-B'"},
                                                       {HashKind::kStyle, "'sha256-C'"}}));
  EXPECT_THAT(assets.policy_hashes("/PAGE.html"),
              ElementsAreArray(std::vector<PolicyHash>{{HashKind::kScript, "'sha256-A'"}}));
}

}  // namespace
}  // namespace tarnwhistle::shell
