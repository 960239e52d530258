// How the window's own origin is answered: every address is mapped to one embedded file (the
// page when nothing else fits), typed, and given the origin and policy headers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/web_assets.h"

namespace tarnwhistle::shell {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;
  std::string served_key;  // the key whose file is the body; empty for the not-found answer
};

// The path of a request address, as the lookup sees it: cut at the first "?" or "#", the origin
// removed from the front (an address outside the origin, or the origin alone, gives an empty
// path), one trailing "/" removed, percent-decoded with invalid UTF-8 turned into U+FFFD, then
// "index.html" when empty and otherwise without its one leading "/".
[[nodiscard]] std::string request_path(std::string_view origin, std::string_view address);

// The content type of a served body: "image/svg+xml" for a path ending in ".svg", "text/html"
// for a body that starts (after white space) with an HTML tag, and otherwise by the path's
// extension (".css", ".js", ".html"), "application/octet-stream" for any other.
[[nodiscard]] std::string content_type_of(std::string_view path, std::string_view body);

// Answers one request address of the window from `assets`. Tries the key of the path, then with
// ".html", then with "/index.html", and last "/index.html" itself; when none yields bytes the
// answer is status 500 "asset not found: <path>". An HTML answer is read as UTF-8 text and
// carries the "Content-Security-Policy" header built from `security_policy` and the page's
// hashes; every answer carries "Access-Control-Allow-Origin" with `origin`. Pure: no state.
[[nodiscard]] AssetResponse serve(const WebAssets& assets, std::string_view origin,
                                  std::string_view security_policy, std::string_view address);

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

}  // namespace tarnwhistle::shell
