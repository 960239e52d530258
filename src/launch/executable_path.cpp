// Executable identity by final path.
#include "launch/executable_path.h"

#include "platform/paths.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::launch {

Status check_executable_path(const std::filesystem::path& first,
                             const std::filesystem::path& second) {
  TW_TRY(safe_fs::refuse_reparse(first));
  TW_TRY(safe_fs::refuse_reparse(second));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path first_final,
                      safe_fs::filesystem_refused(platform::canonical_path(first)));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path second_final,
                      safe_fs::filesystem_refused(platform::canonical_path(second)));
  return release::ensure(first_final == second_final, "Client executable mismatch");
}

Status check_running_image(const platform::ProcessImage& image,
                           const std::filesystem::path& expected) {
  TW_TRY(release::ensure(!image.unlinked, "Client executable mismatch"));
  return check_executable_path(image.path, expected);
}

}  // namespace tarnwhistle::launch
