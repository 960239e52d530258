/*
 * Parses semantic version strings and supplies two fixed texts for the web view: the content
 * security policy, whose connect-src names the bridge's two channel origins, and the bridge script
 * that gives the page its invoke function. Parsing peels build metadata, then the pre-release, off
 * the text and hands each of the three dot-separated parts to version_number.
 */
#include "shell/shell_config.h"

#include <charconv>

#include <fmt/format.h>

namespace tarnwhistle::shell {
namespace {

// One decimal part: from_chars must consume every byte without overflow, and a leading zero is
// refused unless the part is just "0", so "7" and "0" pass while "07", "", "+1" and "1x" fail.
Result<std::uint64_t> version_number(std::string_view part) {
  std::uint64_t value = 0;
  const auto* end = part.data() + part.size();
  const auto parsed = std::from_chars(part.data(), end, value);
  if (part.empty() || parsed.ptr != end || parsed.ec != std::errc{} ||
      (part.size() > 1 && part.front() == '0')) {
    return fail_wrapped("invalid version number: {}", part);
  }
  return value;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  auto core = text;
  // '+' is split off before '-' is searched, so a hyphen inside build metadata stays there:
  // "1.0.0-rc.1+b-7" gives build "b-7", pre-release "rc.1" and core "1.0.0".
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (version.build.empty()) return fail_wrapped("empty build metadata in {}", text);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (version.pre_release.empty()) return fail_wrapped("empty pre-release in {}", text);
  }
  const auto first = core.find('.');
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) return fail_wrapped("version {} has no three parts", text);
  TW_ASSIGN_OR_RETURN(version.major, version_number(core.substr(0, first)));
  TW_ASSIGN_OR_RETURN(version.minor, version_number(core.substr(first + 1, second - first - 1)));
  TW_ASSIGN_OR_RETURN(version.patch, version_number(core.substr(second + 1)));
  return version;
}

std::string security_policy() {
  return fmt::format(
      "default-src 'self'; connect-src {} {}; img-src 'self' data:; frame-src 'self' about:; "
      "style-src 'self' 'unsafe-inline'; script-src 'self'; object-src 'none'; base-uri 'none'; "
      "form-action 'none'",
      kBridgeChannelOrigin, kBridgeFallbackOrigin);
}

// The page gets no __TARNWHISTLE__ at all when the tarnwhistle handler is absent. A cmd or args
// that throws while the message is built becomes a rejected promise. The frozen, non-configurable
// global cannot be replaced by the page.
std::string_view bridge_script() {
  // Runs at document start in the top frame of our own pages only. The host answers every post
  // with a JSON text {"ok":true,"value":...} or {"ok":false,"error":"..."}.
  return R"js((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.tarnwhistle;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const invoke = (cmd, args) => {
    let message;
    try {
      message = { cmd: String(cmd), args: args === undefined ? {} : args };
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  Object.defineProperty(window, '__TARNWHISTLE__', {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)js";
}

}  // namespace tarnwhistle::shell
