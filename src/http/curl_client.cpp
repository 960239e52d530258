// libcurl backend: one multi handle per request drives one easy handle, so the caller can pull the
// body block by block and every wait is bounded by our own time-out (curl's poll, no busy-wait).
//
// Flow of a request: start (options, connect) -> run until the head is complete, all within one
// wait -> hand the head to the caller -> each read() lends its buffer to the write callback and
// runs the transfer until bytes arrive, again within one wait. Header lines and trailers that
// trickle in do not extend a wait. The callback copies straight into the caller's buffer and
// pauses the transfer once it is full (or while no read is under way), keeping only the tail of
// one received block that did not fit; a slow reader thus holds back the server instead of
// growing memory.
#include "http/curl_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "http/head_lines.h"

namespace tarnwhistle::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

// libcurl's receive buffer: one read of the socket per block.
constexpr long kReceiveBuffer = 64 * 1024;

Status global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    return fail(curl_easy_strerror(code));
  }
  return {};
}

// A header text may not smuggle a second line into the request.
bool header_text_ok(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

class CurlResponse final : public Response {
 public:
  explicit CurlResponse(const Limits& limits) : limits_(limits) {}
  ~CurlResponse() override;
  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;

  // Configures and starts the transfer, and waits for the head.
  [[nodiscard]] Status start(const ClientOptions& options, std::string_view url,
                             std::span<const Header> request_headers);
  [[nodiscard]] Result<std::size_t> read(std::span<char> buffer) override;

 private:
  [[nodiscard]] Status configure(const ClientOptions& options, std::string_view url,
                                 std::span<const Header> request_headers);
  // One non-blocking round of the transfer.
  [[nodiscard]] Status step();
  // Runs the transfer until `ready` holds or the transfer ends; fails with `timed_out` once
  // `deadline` has passed (curl's own connect time-out may end the transfer earlier).
  template <class Ready>
  [[nodiscard]] Status run_until(Ready ready, SteadyClock::time_point deadline,
                                 std::string_view timed_out);
  [[nodiscard]] std::string transfer_error() const;
  [[nodiscard]] std::size_t unread() const { return pending_.size() - pending_offset_; }
  // Moves buffered bytes into `buffer`; gives their count.
  std::size_t take_pending(std::span<char> buffer);

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);

  Limits limits_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool attached_ = false;
  curl_slist* request_headers_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  std::array<char, CURL_ERROR_SIZE> error_{};

  HeadLines lines_;
  bool finished_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;

  // The caller's buffer during a read: the write callback fills it directly.
  char* target_ = nullptr;
  std::size_t target_size_ = 0;
  std::size_t target_used_ = 0;
  // The tail of a received block that did not fit into the caller's buffer.
  std::string pending_;
  std::size_t pending_offset_ = 0;
};

CurlResponse::~CurlResponse() {
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_);
  }
  if (easy_ != nullptr) {
    curl_easy_cleanup(easy_);
  }
  if (multi_ != nullptr) {
    curl_multi_cleanup(multi_);
  }
  curl_slist_free_all(request_headers_);
  curl_slist_free_all(connect_to_);
}

Status CurlResponse::configure(const ClientOptions& options, std::string_view url,
                               std::span<const Header> request_headers) {
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr) {
    return fail("libcurl handle unavailable");
  }
  // An empty "Accept:" removes the one header libcurl would add on its own.
  curl_slist* list = curl_slist_append(nullptr, "Accept:");
  request_headers_ = list;
  for (const Header& header : request_headers) {
    if (!header_text_ok(header.name) || !header_text_ok(header.value) || header.name.empty()) {
      return fail("Request header refused");
    }
    std::string line = header.name + ": " + header.value;
    list = curl_slist_append(request_headers_, line.c_str());
    if (list == nullptr) {
      return fail("libcurl header list unavailable");
    }
    request_headers_ = list;
  }
  if (!options.connect_to.empty()) {
    connect_to_ = curl_slist_append(nullptr, options.connect_to.c_str());
    if (connect_to_ == nullptr) {
      return fail("libcurl connect-to list unavailable");
    }
  }

  const std::string url_text(url);
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) {
      code = curl_easy_setopt(easy_, option, value);
    }
  };
  set(CURLOPT_ERRORBUFFER, error_.data());
  set(CURLOPT_URL, url_text.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy turns proxies off, whatever http_proxy, https_proxy or all_proxy say.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_timeout.count()));
  set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  set(CURLOPT_HTTPHEADER, request_headers_);
  set(CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  if (!options.ca_file.empty()) {
    set(CURLOPT_CAINFO, options.ca_file.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (connect_to_ != nullptr) {
    set(CURLOPT_CONNECT_TO, connect_to_);
  }
  if (code != CURLE_OK) {
    return fail(curl_easy_strerror(code));
  }
  const CURLMcode added = curl_multi_add_handle(multi_, easy_);
  if (added != CURLM_OK) {
    return fail(curl_multi_strerror(added));
  }
  attached_ = true;
  return {};
}

Status CurlResponse::start(const ClientOptions& options, std::string_view url,
                           std::span<const Header> request_headers) {
  // Sending the request is one wait: connecting, the request and the whole head, however the
  // head's lines trickle in.
  const auto deadline = SteadyClock::now() + limits_.head_timeout;
  TW_TRY(configure(options, url, request_headers));
  TW_TRY(run_until([this] { return lines_.done(); }, deadline,
                   fmt::format("Request time-out: no response head within {} ms",
                               limits_.head_timeout.count())));
  if (!lines_.done()) {
    return fail(result_ != CURLE_OK ? transfer_error() : "Response ended before its head");
  }
  if (lines_.malformed()) {
    return fail("Malformed response header");
  }
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  head_.status = static_cast<std::uint32_t>(status);
  head_.headers = std::move(lines_.headers());
  TW_ASSIGN_OR_RETURN(head_.content_length, announced_length(head_.headers));
  return {};
}

Status CurlResponse::step() {
  if (paused_ && target_used_ < target_size_) {
    paused_ = false;
    // May hand the held-back block to on_body at once.
    const CURLcode code = curl_easy_pause(easy_, CURLPAUSE_CONT);
    if (code != CURLE_OK) {
      return fail(curl_easy_strerror(code));
    }
  }
  int running = 0;
  const CURLMcode code = curl_multi_perform(multi_, &running);
  if (code != CURLM_OK) {
    return fail(curl_multi_strerror(code));
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      finished_ = true;
      result_ = message->data.result;
    }
  }
  return {};
}

template <class Ready>
Status CurlResponse::run_until(Ready ready, SteadyClock::time_point deadline,
                               std::string_view timed_out) {
  while (true) {
    TW_TRY(step());
    if (ready() || finished_) {
      return {};
    }
    const auto now = SteadyClock::now();
    if (now >= deadline) {
      return fail(timed_out);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int wait_ms =
        static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, 1000));
    // Returns early on socket activity and on curl's own timers (connect time-out).
    const CURLMcode code = curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    if (code != CURLM_OK) {
      return fail(curl_multi_strerror(code));
    }
  }
}

std::size_t CurlResponse::take_pending(std::span<char> buffer) {
  const std::size_t count = std::min(buffer.size(), unread());
  std::memcpy(buffer.data(), pending_.data() + pending_offset_, count);
  pending_offset_ += count;
  if (pending_offset_ == pending_.size()) {
    pending_.clear();
    pending_offset_ = 0;
  }
  return count;
}

Result<std::size_t> CurlResponse::read(std::span<char> buffer) {
  if (buffer.empty()) {
    return 0;
  }
  // Older bytes first; the callback only writes behind them.
  const std::size_t taken = take_pending(buffer);
  target_ = buffer.data() + taken;
  target_size_ = buffer.size() - taken;
  target_used_ = 0;
  Status run;
  if (!finished_ && target_size_ > 0) {
    // Takes what already arrived without waiting; waits only when nothing is there.
    run = step();
    if (run && taken == 0 && target_used_ == 0 && !finished_) {
      run = run_until([this] { return target_used_ > 0; },
                      SteadyClock::now() + limits_.idle_timeout,
                      fmt::format("Idle time-out: no data for {} ms", limits_.idle_timeout.count()));
    }
  }
  const std::size_t count = taken + target_used_;
  target_ = nullptr;
  target_size_ = 0;
  target_used_ = 0;
  TW_TRY(run);
  if (count > 0) {
    return count;
  }
  if (result_ != CURLE_OK) {
    return fail(transfer_error());
  }
  return 0;
}

std::string CurlResponse::transfer_error() const {
  if (error_[0] != '\0') {
    return std::string(error_.data());
  }
  return curl_easy_strerror(result_);
}

std::size_t CurlResponse::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& response = *static_cast<CurlResponse*>(self);
  const std::size_t length = size * count;
  response.lines_.add(std::string_view(data, length), [&response] {
    long status = 0;
    curl_easy_getinfo(response.easy_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  });
  return length;
}

std::size_t CurlResponse::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& response = *static_cast<CurlResponse*>(self);
  const std::size_t length = size * count;
  const std::size_t space = response.target_size_ - response.target_used_;
  if (space == 0) {
    response.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this block and offers it again on resume
  }
  const std::size_t direct = std::min(space, length);
  std::memcpy(response.target_ + response.target_used_, data, direct);
  response.target_used_ += direct;
  response.pending_.append(data + direct, length - direct);
  return length;
}

class CurlClient final : public Client {
 public:
  explicit CurlClient(ClientOptions options) : options_(std::move(options)) {}

  Result<std::unique_ptr<Response>> get(std::string_view url,
                                        std::span<const Header> request_headers) override {
    auto response = std::make_unique<CurlResponse>(options_.limits);
    TW_TRY(response->start(options_, url, request_headers));
    return std::unique_ptr<Response>(std::move(response));
  }

 private:
  ClientOptions options_;
};

}  // namespace

Result<std::shared_ptr<Client>> make_curl_client(const ClientOptions& options) {
  TW_TRY(global_init());
  return std::shared_ptr<Client>(std::make_shared<CurlClient>(options));
}

}  // namespace tarnwhistle::http
