/*
 * Streams one HTTPS GET into a newly created file. check_head vets the status, content coding and
 * announced length before the file exists, then a loop reads fixed-size chunks, checking the
 * deadline around each read and the byte limit before each write. ProgressWriter holds the
 * caller's report by reference and rewrites it on disk at a throttled pace, with finish making
 * sure the last count is stored. Once the body ends, the total is compared with the announced and
 * expected sizes, and only then is the file flushed.
 */
#include "update/download.h"

#include <memory>
#include <optional>
#include <span>

#include "common/fault_point.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "safe_fs/write_behind.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::update_core {
namespace {

using release::ensure;

Status check_head(const http::Response& response, const DownloadSize& size) {
  TW_TRY(ensure(response.head().status == 200, "Launcher HTTP status refused"));
  for (const std::string_view coding : response.header_values("content-encoding")) {
    TW_TRY(ensure(coding == "identity", "Launcher HTTP encoding refused"));
  }
  // A missing Content-Length skips this check; the streaming loop then enforces the limit and the
  // final check the exact size. With limit 100 and exact false, announced lengths 0 and 101 are
  // refused and 100 is accepted.
  if (const std::optional<std::uint64_t> length = response.head().content_length) {
    TW_TRY(ensure(*length >= 1 && *length <= size.limit && (!size.exact || *length == size.expected),
                  "Launcher HTTP length quota refused"));
  }
  return {};
}

// Writes the report as the body arrives: the first chunk at once, later ones only when the last
// write is at least the report interval old, so a large download costs a few flushes a second,
// not one per chunk.
class ProgressWriter {
 public:
  ProgressWriter(update::Report& report, const std::filesystem::path& path, const Clock& clock)
      : report_(report), path_(path), clock_(clock) {}

  Status chunk(std::uint64_t downloaded) {
    report_.downloaded = downloaded;
    const Clock::Steady::time_point now = clock_.now();
    // The first chunk is always written. With chunks at 0, 40, 90 and 130 ms, writes happen at 0
    // and 130, while 40 and 90 only update the report in memory.
    if (any_written_ && now - last_write_ < DownloadLimits::kReportInterval) {
      return {};
    }
    return write(now);
  }

  // The figures at the end of the body, unless they are on disk already.
  Status finish() {
    // Skips the write when the last one already stored the final count, as for a body that arrived
    // in a single chunk.
    if (any_written_ && written_ == report_.downloaded) {
      return {};
    }
    return write(clock_.now());
  }

 private:
  Status write(Clock::Steady::time_point now) {
    TW_TRY(write_json_atomic(path_, report_, clock_));
    any_written_ = true;
    last_write_ = now;
    written_ = report_.downloaded;
    return {};
  }

  update::Report& report_;
  const std::filesystem::path& path_;
  const Clock& clock_;
  bool any_written_ = false;
  Clock::Steady::time_point last_write_{};
  std::uint64_t written_ = 0;
};

}  // namespace

Status download(const update::Context& context, std::string_view url,
                const std::filesystem::path& destination, const DownloadSize& size,
                update::Report& report, const std::filesystem::path& report_path,
                const Clock& clock) {
  const Clock::Steady::time_point start = clock.now();
  // The longer deadline is chosen by the destination's file name alone, whatever the URL.
  const Clock::Steady::duration deadline = destination.filename() == kCandidateFileName
                                               ? Clock::Steady::duration(DownloadLimits::kCandidateDeadline)
                                               : Clock::Steady::duration(DownloadLimits::kDeadline);
  const auto before_deadline = [&] {
    return ensure(clock.now() - start < deadline, "Launcher download deadline exceeded");
  };

  TW_ASSIGN_OR_RETURN_WRAP(const std::unique_ptr<http::Response> response,
                           context.client->get(url, {}), "Launcher HTTPS refused: {}");
  TW_TRY(check_head(*response, size));
  const std::optional<std::uint64_t> announced = response->head().content_length;
  TW_ASSIGN_OR_RETURN(const platform::File file, safe_fs::create_new_file(destination));
  report.total = size.exact ? size.expected : announced.value_or(0);
  report.downloaded = 0;
  ProgressWriter progress(report, report_path, clock);

  const auto buffer = std::make_unique<char[]>(DownloadLimits::kChunkBytes);
  // The candidate is flushed at the end; what has arrived goes to the disk meanwhile.
  safe_fs::WriteBehind write_behind(file);
  std::uint64_t total = 0;
  while (true) {
    // Checked both before and after each read, so a read that returns after the deadline stops the
    // download before its bytes are written.
    TW_TRY(before_deadline());
    TW_ASSIGN_OR_RETURN(const std::size_t got,
                        safe_fs::filesystem_refused(response->read(
                            std::span<char>(buffer.get(), DownloadLimits::kChunkBytes))));
    TW_TRY(before_deadline());
    if (got == 0) {
      break;
    }
    total += got;
    TW_TRY(ensure(total <= size.limit, "Launcher HTTP streamed quota refused"));
    TW_TRY(safe_fs::filesystem_refused(file.write_all(std::string_view(buffer.get(), got))));
    TW_TRY(write_behind.appended(got));
    TW_TRY(progress.chunk(total));
    if (destination.filename() == kCandidateFileName) {
      fault_point("update.candidate_download");
    }
  }
  TW_TRY(progress.finish());
  // A clean end of stream short of the announced length, or an empty body when no length was
  // announced, is refused here.
  TW_TRY(ensure(total >= 1 && (!announced || total == *announced) &&
                    (!size.exact || total == size.expected),
                "Launcher download incomplete"));
  // The flush comes only after the size checks have passed.
  TW_TRY(safe_fs::filesystem_refused(file.sync()));
  return {};
}

}  // namespace tarnwhistle::update_core
