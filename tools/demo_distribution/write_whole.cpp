/*
 * Writes to "<path>.partial", sets its mode, then renames it onto path. The single error_code
 * carries each failure through, so each later step runs only if every earlier one succeeded.
 */
#include "write_whole.h"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

namespace tarnwhistle::demo {

Status write_whole(const std::filesystem::path& path, std::string_view bytes, FileMode mode) {
  namespace fs = std::filesystem;
  // The temporary file sits in the same folder, so the rename never crosses file systems.
  const fs::path partial = path.string() + ".partial";
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (!error) {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      error = std::make_error_code(std::errc::io_error);
    }
  }
  if (!error) {
    fs::permissions(partial,
                    mode == FileMode::kPrivate ? fs::perms::owner_read | fs::perms::owner_write
                                               : fs::perms(0644),
                    error);
  }
  if (!error) {
    // The rename replaces any existing file at path in one step.
    fs::rename(partial, path, error);
  }
  if (error) {
    return fail(fmt::format("cannot write {}: {}", path.string(), error.message()));
  }
  return {};
}

}  // namespace tarnwhistle::demo
