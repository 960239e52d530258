/*
 * Scans HTML for code that would need a policy hash. find_inline_script walks from '<' to '<',
 * skipping comments and non-tag text. It reads each start tag with read_start_tag, and it jumps
 * over script and style bodies with raw_text_end so that text inside them is never taken as
 * markup. It reports the first event-handler attribute, or the first script that either lacks src
 * or has a non-blank body.
 */
#include "page_scan.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

namespace tarnwhistle::tools {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t line_of(std::string_view html, std::size_t at) {
  return 1 + static_cast<std::size_t>(std::count(html.begin(), html.begin() + at, '\n'));
}

struct Tag {
  std::string name;  // lower case; empty for a closing or unusual tag
  bool has_src = false;
  std::string event_attribute;  // the first on* attribute, lower case
  std::size_t end = 0;          // just past '>'
};

// Reads the start tag that begins at `at` ('<' followed by a letter).
Tag read_start_tag(std::string_view html, std::size_t at) {
  Tag tag;
  std::size_t i = at + 1;
  const std::size_t name_start = i;
  while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '/') ++i;
  tag.name = lower(html.substr(name_start, i - name_start));
  // Attribute values are skipped rather than stored, so a '>' inside a quoted value does not end
  // the tag.
  while (i < html.size() && html[i] != '>') {
    if (is_space(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    const std::size_t attr_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '=' &&
           html[i] != '/') {
      ++i;
    }
    const std::string attr = lower(html.substr(attr_start, i - attr_start));
    if (attr == "src") tag.has_src = true;
    // Requiring more than two characters keeps a bare "on" attribute from counting. Only the first
    // handler is kept.
    if (attr.size() > 2 && attr.starts_with("on") && tag.event_attribute.empty()) {
      tag.event_attribute = attr;
    }
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i];
        const auto close = html.find(quote, i + 1);
        // An unclosed quote runs to the page's end, and then the tag ends there too.
        i = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  // A tag with no '>' ends at the page's end, which stops the outer scan.
  tag.end = i < html.size() ? i + 1 : html.size();
  return tag;
}

// Where the raw text of a script or style element ends: at its closing tag, or the page's end.
std::size_t raw_text_end(std::string_view html, std::size_t from, std::string_view name) {
  // The page is folded to lower case so that "</SCRIPT" also closes a script.
  const std::string folded = lower(html.substr(from));
  const auto close = folded.find("</" + std::string(name));
  return close == std::string::npos ? html.size() : from + close;
}

}  // namespace

std::optional<std::string> find_inline_script(std::string_view html) {
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    // A comment is skipped whole through "-->", or to the end if it is unclosed, so tags written
    // inside it are ignored.
    if (html.substr(i, 4) == "<!--") {
      const auto close = html.find("-->", i + 4);
      i = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    // Closing tags, "<!DOCTYPE", and a '<' in text are stepped over one character at a time.
    if (i + 1 >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i + 1]))) {
      ++i;
      continue;
    }
    const Tag tag = read_start_tag(html, i);
    const std::string where = "line " + std::to_string(line_of(html, i)) + ": ";
    if (!tag.event_attribute.empty()) {
      return where + "event handler attribute " + tag.event_attribute + " on <" + tag.name + ">";
    }
    if (tag.name == "script" || tag.name == "style") {
      const std::size_t end = raw_text_end(html, tag.end, tag.name);
      const std::string_view body = html.substr(tag.end, end - tag.end);
      const bool blank = std::ranges::all_of(body, is_space);
      // A script passes only with src and a whitespace-only body. A style is never reported; its
      // body is only skipped.
      if (tag.name == "script" && (!tag.has_src || !blank)) {
        return where + "<script> with inline code";
      }
      // Scanning resumes at "</", which the check above then steps over.
      i = end;
      continue;
    }
    i = tag.end;
  }
  return std::nullopt;
}

}  // namespace tarnwhistle::tools
