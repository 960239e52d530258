// The page's files as the executable carries them: each one brotli stream found by its path,
// with the script hashes that the security policy of every HTML page admits.
//
// All of it is constant data compiled in by the page embedder (tools/embed_web_assets); a
// WebAssets value only refers to those tables, so copies are cheap and nothing is ever freed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwhistle::shell {

enum class HashKind { kScript, kStyle };

// One source expression of the policy: "'sha256-" + 44 Base64 characters + "'".
struct PolicyHash {
  HashKind kind;
  std::string_view source;
  friend bool operator==(const PolicyHash&, const PolicyHash&) = default;
};

// A file: its key ("/index.html", "/assets/news-course.svg") and its brotli stream.
struct AssetFile {
  std::string_view path;
  std::string_view stream;
};

// The hashes of one HTML page's inline scripts.
struct PageHashes {
  std::string_view path;
  std::span<const PolicyHash> hashes;
};

class WebAssets {
 public:
  WebAssets() = default;
  WebAssets(std::span<const AssetFile> files, std::span<const PolicyHash> script_hashes,
            std::span<const PageHashes> page_hashes)
      : files_(files), script_hashes_(script_hashes), page_hashes_(page_hashes) {}

  // The decompressed bytes of the file whose key equals `key` byte for byte, in a new buffer.
  // Nothing when no file has that key or when its stream does not decompress; the two are
  // deliberately not told apart, so a damaged stream falls back like a missing file.
  [[nodiscard]] std::optional<std::string> find(std::string_view key) const;

  // The script hashes in list order, then the inline-script hashes of the page `key` (none when
  // the page has no entry).
  [[nodiscard]] std::vector<PolicyHash> policy_hashes(std::string_view key) const;

  [[nodiscard]] std::span<const AssetFile> files() const { return files_; }
  [[nodiscard]] std::span<const PolicyHash> script_hashes() const { return script_hashes_; }
  [[nodiscard]] std::span<const PageHashes> page_hashes() const { return page_hashes_; }

 private:
  std::span<const AssetFile> files_;
  std::span<const PolicyHash> script_hashes_;
  std::span<const PageHashes> page_hashes_;
};

// The page compiled into this executable (generated at build time from ui/).
[[nodiscard]] WebAssets embedded_web_assets();

// Decompresses one complete brotli stream; nothing when the stream is damaged, truncated or
// followed by extra bytes.
[[nodiscard]] std::optional<std::string> brotli_decompress(std::string_view stream);

}  // namespace tarnwhistle::shell
