/*
 * Checks the executable path an update will replace by comparing path spellings component by
 * component, checking the extension, then resolving the parent and bootstrap folders with
 * canonical_path for the containment test. The caller's path is returned as given, not its
 * absolute form.
 */
#include "update/launcher_target.h"

#include <algorithm>
#include <string>
#include <vector>

#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update_windows/file_replace.h"

namespace tarnwhistle::update_core {
namespace {

constexpr std::string_view kTargetRefused = "Fixed launcher target refused";

// The components that matter when two spellings of a path are compared.
std::vector<std::string_view> components(std::string_view text) {
  // Both separators split and empty or "." parts are dropped, so "C:\Apps\.\Tw\" gives C:, Apps,
  // Tw; an empty text gives no parts.
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  // begin may equal size so the last part is read; a missing separator is clamped to size, and
  // begin then passes it, ending the loop.
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", begin), text.size());
    const std::string_view part = text.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  return parts;
}

bool is_exe_extension(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return extension.size() == 4 && extension[0] == '.' &&
         std::equal(extension.begin() + 1, extension.end(), "exe", [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// True when `inner` is `outer` or lies below it, component by component.
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const auto inner_parts = components(inner.native());
  const auto outer_parts = components(outer.native());
  return inner_parts.size() >= outer_parts.size() &&
         std::equal(outer_parts.begin(), outer_parts.end(), inner_parts.begin());
}

}  // namespace

Result<std::filesystem::path> launcher_target(const update::Context& context,
                                              const std::filesystem::path& path) {
  TW_TRY(release::ensure(path.is_absolute(), kTargetRefused));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path absolute, safe_fs::absolute_no_parent(path));
  // A ".." stays a component here, so a path that climbs differs from its absolute form and is
  // refused.
  TW_TRY(release::ensure(components(absolute.native()) == components(path.native()) &&
                             is_exe_extension(absolute),
                         kTargetRefused));
  TW_TRY(safe_fs::refuse_reparse(path));
  const std::filesystem::path parent = absolute.parent_path();
  TW_TRY(release::ensure(!parent.empty() && parent != absolute, "Launcher target parent missing"));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder, update_windows::canonical_path(parent));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path root,
                      update_windows::canonical_path(context.bootstrap));
  // The folder and bootstrap are compared in canonical form, so two spellings of one folder cannot
  // slip past the containment test.
  TW_TRY(release::ensure(!lies_inside(folder, root), "Launcher target inside bootstrap refused"));
  return path;
}

}  // namespace tarnwhistle::update_core
