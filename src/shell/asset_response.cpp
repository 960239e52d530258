/*
 * Maps a request address to one embedded asset and builds the answer around it. serve() turns the
 * address into a path with request_path(), then tries up to four keys in WebAssets. For an HTML
 * body it repairs the UTF-8 and adds the policy header, and then it types the body with
 * content_type_of(). The sniffing and to_valid_utf8() helpers keep no state.
 */
#include "shell/asset_response.h"

#include <array>
#include <cctype>

#include "common/utf8.h"
#include "shell/content_security_policy.h"
#include "url/percent_encoding.h"

namespace tarnwhistle::shell {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The HTML signatures of content sniffing: the tag, letter case ignored, then a space or ">".
bool looks_like_html(std::string_view body) {
  // Each entry is compared with the upper-cased body, so every entry must stay in upper case. "<A"
  // and "<B" stay apart from "<ABBR" or "<BODY" only because the byte after the tag must be a
  // space or ">".
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  std::size_t i = 0;
  while (i < body.size() && is_html_space(body[i])) ++i;
  const auto rest = body.substr(i);
  for (const auto tag : kTags) {
    // At least one byte must follow the tag for the space-or-">" test, so a body that is exactly
    // "<HTML" does not match.
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < tag.size() && same; ++k) {
      same = std::toupper(static_cast<unsigned char>(rest[k])) == tag[k];
    }
    const char next = rest[tag.size()];
    if (same && (next == ' ' || next == '>')) return true;
  }
  return false;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t fault = 0;
    const auto length = utf8_sequence_length(bytes, at, &fault);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    // One replacement for the maximal ill-formed prefix, at least one byte.
    out.append(kReplacement);
    // Jumps to the reported position when it lies ahead and otherwise moves one byte, so the loop
    // always advances past a bad byte.
    at = fault > at ? fault : at + 1;
  }
  return out;
}

std::string request_path(std::string_view origin, std::string_view address) {
  // Example with origin "o": "o/a%20b/?q" is cut to "o/a%20b/", which leaves "/a%20b/". The
  // trailing "/" is dropped to give "/a%20b", this decodes to "/a b", and the result is "a b".
  address = address.substr(0, address.find_first_of("?#"));
  std::string_view path;
  if (address.size() > origin.size() && address.starts_with(origin)) {
    path = address.substr(origin.size());
  }
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = to_valid_utf8(url::percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string content_type_of(std::string_view path, std::string_view body) {
  // The ".svg" test comes before sniffing, so an SVG that opens with "<!--" is not typed as HTML.
  // Sniffing comes before the other extensions, so a missing "x.css" answered by the index page is
  // typed "text/html".
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (looks_like_html(body)) return "text/html";
  if (ends_with(path, ".css")) return "text/css";
  if (ends_with(path, ".js")) return "text/javascript";
  if (ends_with(path, ".html")) return "text/html";
  return "application/octet-stream";
}

AssetResponse serve(const WebAssets& assets, std::string_view origin,
                    std::string_view security_policy, std::string_view address) {
  const std::string path = request_path(origin, address);
  const std::string key = "/" + path;
  AssetResponse response;
  // The keys are tried in order: path "docs" tries "/docs", "/docs.html", "/docs/index.html" and
  // then "/index.html", so any unknown path falls back to the page.
  for (const auto& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = assets.find(candidate)) {
      response.body = std::move(*bytes);
      response.served_key = candidate;
      break;
    }
  }
  if (response.served_key.empty()) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + path;
  } else {
    if (ends_with(response.served_key, ".html")) {
      response.body = to_valid_utf8(response.body);
      response.headers.emplace_back(
          "Content-Security-Policy",
          content_security_policy(security_policy, assets.policy_hashes(response.served_key)));
    }
    response.content_type = content_type_of(path, response.body);
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  return response;
}

}  // namespace tarnwhistle::shell
