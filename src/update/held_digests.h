// SHA-256 digests of executables that stay held open once hashed, so that a later ask for the
// same file is answered without reading it again. The relaunched launcher hashes its own 50 MiB
// executable and the helper copy of it while its window starts, and its acknowledgement then
// takes the digests from here.
//
// A digest is only served while the path still names the very file that was hashed (same volume
// and file index) and that file has been held, with the shared lock of every reader, since
// before it was hashed: writers of this system take an exclusive lock (Windows: the handle shares
// reading only), so the bytes cannot have changed, and a file moved or written over the name is
// a different file, hashed afresh.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "common/result.h"
#include "platform/file.h"
#include "platform/in_folder.h"

namespace tarnwhistle::update_core {

class HeldDigests {
 public:
  // The digest sha256_file gives for `path`, with its texts: the file is opened as sha256_file
  // opens it (its refusals unchanged); a file held from an earlier call is not read again.
  [[nodiscard]] Result<std::string> sha256(const std::filesystem::path& path);

 private:
  struct Held {
    platform::File file;
    platform::FileIdentity identity;
    std::string digest;
  };
  std::mutex mutex_;
  std::map<std::filesystem::path, Held> held_;
};

}  // namespace tarnwhistle::update_core
