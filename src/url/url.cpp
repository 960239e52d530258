// The basic URL parser's state machine and the URL serializer. States and steps follow the URL
// standard's order so the two can be read side by side; the states that need a base URL or the
// file scheme are absent, and reaching them is a failure.
#include "url/url.h"

#include <array>

#include "common/utf8.h"
#include "url/host.h"
#include "url/percent_encoding.h"

namespace tarnwhistle::url {
namespace {

constexpr int kEof = -1;

struct SpecialScheme {
  std::string_view name;
  int default_port;
};
constexpr std::array<SpecialScheme, 5> kSpecialSchemes = {
    {{"ftp", 21}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

std::optional<int> default_port(std::string_view scheme) {
  for (const SpecialScheme& s : kSpecialSchemes) {
    if (s.name == scheme) {
      return s.default_port;
    }
  }
  return std::nullopt;
}

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != b[i]) {
      return false;
    }
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and every tab and line break inside.
std::string preprocess(std::string_view raw) {
  std::size_t begin = 0;
  std::size_t end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) {
    ++begin;
  }
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) {
    --end;
  }
  std::string input;
  input.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') {
      input += raw[i];
    }
  }
  return input;
}

enum class State {
  kSchemeStart,
  kScheme,
  kSpecialAuthoritySlashes,
  kPathOrAuthority,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)) {}

  std::optional<Url> run() {
    for (;; ++pointer_) {
      if (!step()) {
        return std::nullopt;
      }
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) {
        return std::move(url_);
      }
    }
  }

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  int c() const { return at(pointer_); }
  bool special_slash(int ch) const { return ch == '/' || (url_.is_special() && ch == '\\'); }

  // One run of the state machine on the code point at the pointer; false is failure.
  bool step() {
    const int ch = c();
    switch (state_) {
      case State::kSchemeStart:
        if (!is_alpha(ch)) {
          return false;  // no scheme, and no base URL to resolve against
        }
        buffer_ += to_lower(ch);
        state_ = State::kScheme;
        return true;

      case State::kScheme:
        if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer_ += to_lower(ch);
          return true;
        }
        if (ch != ':' || buffer_ == "file") {
          return false;
        }
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        if (url_.is_special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (at(pointer_ + 1) == '/') {
          state_ = State::kPathOrAuthority;
          ++pointer_;
        } else {
          url_.has_opaque_path = true;
          state_ = State::kOpaquePath;
        }
        return true;

      case State::kSpecialAuthoritySlashes:
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (ch == '/' && at(pointer_ + 1) == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        return true;

      case State::kPathOrAuthority:
        if (ch == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          --pointer_;
        }
        return true;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state_ = State::kAuthority;
          --pointer_;
        }
        return true;

      case State::kAuthority:
        return authority(ch);

      case State::kHost:
        return host(ch);

      case State::kPort:
        return port(ch);

      case State::kPathStart:
        if (url_.is_special()) {
          state_ = State::kPath;
          if (ch != '/' && ch != '\\') {
            --pointer_;
          }
        } else if (!begin_query_or_fragment(ch) && ch != kEof) {
          state_ = State::kPath;
          if (ch != '/') {
            --pointer_;
          }
        }
        return true;

      case State::kPath:
        path(ch);
        return true;

      case State::kOpaquePath:
        if (!begin_query_or_fragment(ch) && ch != kEof) {
          append_percent_encoded(url_.opaque_path, std::string_view(input_).substr(pointer_, 1),
                                 EncodeSet::kC0Control);
        }
        return true;

      case State::kQuery:
        if (ch == '#' || ch == kEof) {
          append_percent_encoded(*url_.query, buffer_,
                                 url_.is_special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          buffer_.clear();
          if (ch == '#') {
            url_.fragment.emplace();
            state_ = State::kFragment;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::kFragment:
        if (ch != kEof) {
          append_percent_encoded(*url_.fragment, std::string_view(input_).substr(pointer_, 1),
                                 EncodeSet::kFragment);
        }
        return true;
    }
    return false;
  }

  // At '?' or '#': starts the empty query or fragment and enters its state.
  bool begin_query_or_fragment(int ch) {
    if (ch == '?') {
      url_.query.emplace();
      state_ = State::kQuery;
      return true;
    }
    if (ch == '#') {
      url_.fragment.emplace();
      state_ = State::kFragment;
      return true;
    }
    return false;
  }

  bool authority(int ch) {
    if (ch == '@') {
      if (at_sign_seen_) {
        buffer_.insert(0, "%40");
      }
      at_sign_seen_ = true;
      for (const char b : buffer_) {
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                               std::string_view(&b, 1), EncodeSet::kUserinfo);
      }
      buffer_.clear();
    } else if (ch == kEof || special_slash(ch) || ch == '?' || ch == '#') {
      if (at_sign_seen_ && buffer_.empty()) {
        return false;
      }
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_ += static_cast<char>(ch);
    }
    return true;
  }

  bool host(int ch) {
    if (ch == ':' && !inside_brackets_) {
      if (buffer_.empty()) {
        return false;
      }
      if (!set_host()) {
        return false;
      }
      state_ = State::kPort;
    } else if (ch == kEof || special_slash(ch) || ch == '?' || ch == '#') {
      --pointer_;
      if (url_.is_special() && buffer_.empty()) {
        return false;
      }
      if (!set_host()) {
        return false;
      }
      state_ = State::kPathStart;
    } else {
      if (ch == '[') {
        inside_brackets_ = true;
      } else if (ch == ']') {
        inside_brackets_ = false;
      }
      buffer_ += static_cast<char>(ch);
    }
    return true;
  }

  bool set_host() {
    std::optional<Host> parsed = parse_host(buffer_, !url_.is_special());
    if (!parsed) {
      return false;
    }
    url_.host = std::move(parsed->text);
    url_.host_kind = parsed->kind;
    buffer_.clear();
    return true;
  }

  bool port(int ch) {
    if (is_digit(ch)) {
      buffer_ += static_cast<char>(ch);
      return true;
    }
    if (ch != kEof && !special_slash(ch) && ch != '?' && ch != '#') {
      return false;
    }
    if (!buffer_.empty()) {
      long value = 0;
      for (const char d : buffer_) {
        value = value * 10 + (d - '0');
        if (value > 65535) {
          return false;
        }
      }
      if (default_port(url_.scheme) != value) {
        url_.port = static_cast<std::uint16_t>(value);
      }
      buffer_.clear();
    }
    state_ = State::kPathStart;
    --pointer_;
    return true;
  }

  void path(int ch) {
    if (ch == kEof || special_slash(ch) || ch == '?' || ch == '#') {
      const bool slash = special_slash(ch);
      if (is_double_dot(buffer_)) {
        if (!url_.path.empty()) {
          url_.path.pop_back();
        }
        if (!slash) {
          url_.path.emplace_back();
        }
      } else if (is_single_dot(buffer_)) {
        if (!slash) {
          url_.path.emplace_back();
        }
      } else {
        url_.path.push_back(buffer_);
      }
      buffer_.clear();
      begin_query_or_fragment(ch);
      return;
    }
    append_percent_encoded(buffer_, std::string_view(input_).substr(pointer_, 1), EncodeSet::kPath);
  }

  std::string input_;
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Url url_;
};

}  // namespace

bool Url::is_special() const { return default_port(scheme).has_value(); }

std::string Url::pathname() const {
  if (has_opaque_path) {
    return opaque_path;
  }
  std::string text;
  for (const std::string& segment : path) {
    text += '/';
    text += segment;
  }
  return text;
}

std::string Url::serialize() const {
  std::string text = scheme + ":";
  if (host) {
    text += "//";
    if (!username.empty() || !password.empty()) {
      text += username;
      if (!password.empty()) {
        text += ':';
        text += password;
      }
      text += '@';
    }
    text += *host;
    if (port) {
      text += ':';
      text += std::to_string(*port);
    }
  } else if (!has_opaque_path && path.size() > 1 && path.front().empty()) {
    // Keeps a path that starts with "//" from reading back as an authority.
    text += "/.";
  }
  text += pathname();
  if (query) {
    text += '?';
    text += *query;
  }
  if (fragment) {
    text += '#';
    text += *fragment;
  }
  return text;
}

std::string Url::origin() const {
  if (!is_special() || !host) {
    return "null";
  }
  std::string text = scheme + "://" + *host;
  if (port) {
    text += ':';
    text += std::to_string(*port);
  }
  return text;
}

std::optional<Url> parse(std::string_view input) {
  if (!is_valid_utf8(input)) {
    return std::nullopt;
  }
  return Parser(preprocess(input)).run();
}

}  // namespace tarnwhistle::url
