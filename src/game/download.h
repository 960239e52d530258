// Fetching one release file from the distribution server into the operation's download folder,
// under strict size, encoding and time rules. Never resumes, never retries.
//
// Flow: GET with accept-encoding identity -> status 200, no encoding, announced length within the
// rule -> <destination>.part created new -> 64 KiB blocks, each between two cancellation points,
// checked against the deadline and the size rule, appended and published as progress -> complete
// length -> flush -> no-replace move to the destination. A failure leaves the .part file as it
// is, so a destination that exists always holds a complete download of verified length.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "game/operation.h"

namespace tarnwhistle::game {

struct DownloadSize {
  std::uint64_t limit = 0;     // most bytes accepted
  bool exact = false;          // the body must be exactly `expected` bytes
  std::uint64_t expected = 0;  // used when exact
};

// Downloads `url` to `destination` (its temporary file is the destination + ".part"). The deadline
// is Limits::archive_deadline for a destination named exactly "client.zip", otherwise
// Limits::download_deadline, measured on the context's clock. Texts: "Operation cancelled",
// "HTTPS request refused: {}", "HTTP status/redirect refused", "HTTP encoding refused", "HTTP
// length refused", "HTTP total deadline exceeded", "HTTP stream quota refused", "Download
// incomplete", "Filesystem refused: {}" (a failed read, network failures and the idle time-out
// included, a failed write or flush), and the safe_fs texts of the creation and the move.
[[nodiscard]] Status download(const Operation& operation, std::string_view url,
                              const std::filesystem::path& destination, const DownloadSize& size);

}  // namespace tarnwhistle::game
