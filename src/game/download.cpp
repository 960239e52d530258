#include "game/download.h"

#include <memory>
#include <optional>
#include <span>

#include "game/hash_file.h"
#include "http/client.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "safe_fs/write_behind.h"

namespace tarnwhistle::game {
namespace {

using release::ensure;

// The announced head: status, content coding and length.
Status check_head(const http::Response& response, const DownloadSize& size) {
  TW_TRY(ensure(response.head().status == 200, "HTTP status/redirect refused"));
  for (std::string_view coding : response.header_values("content-encoding")) {
    TW_TRY(ensure(coding == "identity", "HTTP encoding refused"));
  }
  if (const std::optional<std::uint64_t> length = response.head().content_length) {
    TW_TRY(ensure(*length >= 1 && *length <= size.limit && (!size.exact || *length == size.expected),
                  "HTTP length refused"));
  }
  return {};
}

}  // namespace

Status download(const Operation& operation, std::string_view url,
                const std::filesystem::path& destination, const DownloadSize& size) {
  TW_TRY(check_cancelled(operation));
  const Context& context = *operation.context;
  const Clock& clock = *context.clock;
  const Clock::Steady::time_point start = clock.now();
  const auto deadline = destination.filename() == "client.zip" ? context.limits.archive_deadline
                                                               : context.limits.download_deadline;
  const auto within_deadline = [&] {
    return ensure(clock.now() - start <= deadline, "HTTP total deadline exceeded");
  };
  std::filesystem::path temporary = destination;
  temporary += ".part";

  const http::Header identity{"accept-encoding", "identity"};
  TW_ASSIGN_OR_RETURN_WRAP(const std::unique_ptr<http::Response> response,
                           context.client->get(url, std::span(&identity, 1)),
                           "HTTPS request refused: {}");
  TW_TRY(check_cancelled(operation));  // drops the response unread
  TW_TRY(check_head(*response, size));
  const std::optional<std::uint64_t> announced = response->head().content_length;
  const std::uint64_t total = size.exact ? size.expected : announced.value_or(0);

  TW_ASSIGN_OR_RETURN(platform::File file, safe_fs::create_new_file(temporary));
  const auto buffer = std::make_unique<char[]>(kBlockSize);
  // Each finished stretch goes to the disk while the next arrives, so the flush at the end waits
  // for the last stretch only instead of the whole archive.
  safe_fs::WriteBehind write_behind(file);
  std::uint64_t written = 0;
  while (true) {
    TW_TRY(check_cancelled(operation));
    Result<std::size_t> read = response->read(std::span<char>(buffer.get(), kBlockSize));
    TW_TRY(check_cancelled(operation));
    TW_ASSIGN_OR_RETURN(const std::size_t count, safe_fs::filesystem_refused(std::move(read)));
    TW_TRY(within_deadline());
    if (count == 0) {
      break;
    }
    written += count;
    TW_TRY(ensure(written <= size.limit && (!size.exact || written <= size.expected),
                  "HTTP stream quota refused"));
    TW_TRY(safe_fs::filesystem_refused(file.write_all(std::string_view(buffer.get(), count))));
    TW_TRY(write_behind.appended(count));
    report_progress(operation, written, total);
  }
  TW_TRY(ensure(written > 0 && (!size.exact || written == size.expected) &&
                    (!announced || written == *announced),
                "Download incomplete"));
  TW_TRY(safe_fs::filesystem_refused(file.sync()));
  file.close();
  TW_TRY(check_cancelled(operation));
  TW_TRY(within_deadline());
  return safe_fs::rename_no_replace(temporary, destination);
}

}  // namespace tarnwhistle::game
