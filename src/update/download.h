// Downloading one file of a launcher update (the publication, its signature, the candidate
// executable) into the transaction folder: one HTTPS GET, streamed to a new file in 64 KiB chunks
// under byte limits and a total deadline, with the helper's report showing the progress. Only the
// transport is checked here; what the bytes mean is the callers' to check.
//
//   GET -> status 200 -> no content coding -> announced length within the limits -> destination
//   created new -> per chunk: deadline, read, deadline, limit, write, progress -> complete length
//   -> flush
//
// Each call stands alone: no retry, no resume. A failure leaves the new file as it is, and the
// next attempt uses a new transaction folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

struct DownloadLimits {
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  // Measured from the start of the call: the candidate executable, then every other file.
  static constexpr std::chrono::seconds kCandidateDeadline{1800};
  static constexpr std::chrono::seconds kDeadline{120};
  // The report is rewritten at most once per chunk and no more often than this; the figures at
  // the end of the body are always written.
  static constexpr std::chrono::milliseconds kReportInterval{100};
};

inline constexpr std::string_view kCandidateFileName = "candidate.exe";

struct DownloadSize {
  std::uint64_t limit = 0;     // most body bytes accepted
  bool exact = false;          // the body must be exactly `expected` bytes
  std::uint64_t expected = 0;  // used when exact
};

// Downloads `url` (already checked by the URL rules) to `destination`, which must not exist. Sets
// the report's `total` (the expected size, else the announced length, else 0) and `downloaded`,
// and writes it to `report_path` with the atomic record writer as the body arrives. The deadline
// is 1800 s for a destination named exactly "candidate.exe", 120 s otherwise, on `clock`.
// Refusals: "Launcher HTTPS refused: {}" (no response), "Launcher HTTP status refused" (not 200,
// redirects included), "Launcher HTTP encoding refused" (a content-encoding other than exactly
// "identity"), "Launcher HTTP length quota refused" (an announced length of 0, above the limit or
// unequal to the expected size), safe_fs::create_new_file's texts, "Launcher download deadline
// exceeded", "Filesystem refused: {}" (a body read, the idle time-out and a cut connection
// included; a write; the flush), "Launcher HTTP streamed quota refused" (the chunk that crosses
// the limit is not written), "Launcher download incomplete", and the record writer's texts.
[[nodiscard]] Status download(const update::Context& context, std::string_view url,
                              const std::filesystem::path& destination, const DownloadSize& size,
                              update::Report& report, const std::filesystem::path& report_path,
                              const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
