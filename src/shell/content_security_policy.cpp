/*
 * Rebuilds a configured policy as a list of directives, adds the page's script and style hashes to
 * their directives, and joins the list back into one header value. parse() and split_words() split
 * only at ";" and at spaces. add_hashes() edits the parsed list in place, and
 * content_security_policy() runs it for script hashes before style hashes.
 */
#include "shell/content_security_policy.h"

#include <algorithm>
#include <vector>

namespace tarnwhistle::shell {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    // Only the space byte separates words; a tab stays inside a word.
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // The "<=" also processes the empty segment after a final ";" and the whole of an empty policy,
  // and both are dropped because they hold no words. start then moves past the end, which stops
  // the loop.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_words(policy.substr(start, end - start));
    if (!words.empty()) {
      Directive directive{std::move(words.front()), {}};
      directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                               std::make_move_iterator(words.end()));
      directives.push_back(std::move(directive));
    }
    start = end + 1;
  }
  return directives;
}

void add_hashes(std::vector<Directive>& directives, std::string_view name, HashKind kind,
                std::span<const PolicyHash> hashes) {
  const bool any = std::ranges::any_of(hashes, [kind](const auto& h) { return h.kind == kind; });
  if (!any) {
    return;
  }
  auto it = std::ranges::find(directives, name, &Directive::name);
  if (it == directives.end()) {
    directives.push_back(Directive{std::string(name), {}});
    it = directives.end() - 1;
  }
  // Example: "default-src 'none'" with one script hash becomes "default-src 'none'; script-src
  // 'self' <hash>", while an existing "script-src 'self'" gains only the hash.
  if (std::ranges::find(it->sources, "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  for (const auto& hash : hashes) {
    if (hash.kind == kind) it->sources.emplace_back(hash.source);
  }
}

}  // namespace

std::string content_security_policy(std::string_view configured,
                                    std::span<const PolicyHash> hashes) {
  auto directives = parse(configured);
  add_hashes(directives, "script-src", HashKind::kScript, hashes);
  add_hashes(directives, "style-src", HashKind::kStyle, hashes);
  std::string header;
  for (const auto& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (const auto& source : directive.sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

}  // namespace tarnwhistle::shell
