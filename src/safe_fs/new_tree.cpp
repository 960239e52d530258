// Creating many files beneath one freshly made, once-inspected folder through folder handles.
#include "safe_fs/new_tree.h"

#include <cerrno>

#include "platform/os_error.h"

namespace tarnwhistle::safe_fs {
namespace {

// What the path-based operations report for `name` in `folder` after a failed call: a link
// there is the inspection's refusal, an entry of another kind where a folder was wanted is
// EEXIST (as create_directory reports it), anything else the call's own error.
std::unexpected<std::string> refusal(const platform::File& folder, const std::string& name,
                                     const std::string& call_error, bool folder_wanted) {
  const Result<std::optional<platform::EntryKind>> kind = platform::inspect_entry_in(folder, name);
  if (kind && *kind == platform::EntryKind::kSymlink) {
    return fail(texts::kLinkRefused);
  }
  if (folder_wanted && kind && kind->has_value() && *kind != platform::EntryKind::kDirectory) {
    return fail_wrapped(texts::kFilesystemRefused, platform::os_error_description(EEXIST));
  }
  return fail_wrapped(texts::kFilesystemRefused, call_error);
}

}  // namespace

NewTree::NewTree(Path root_path, platform::File root, platform::FileIdentity identity)
    : root_path_(std::move(root_path)), root_(std::move(root)), root_identity_(identity) {}

Result<NewTree> NewTree::open(const Path& root) {
  TW_ASSIGN_OR_RETURN(Path absolute, absolute_no_parent(root));
  TW_ASSIGN_OR_RETURN(platform::File handle, open_directory(absolute));
  TW_ASSIGN_OR_RETURN(const platform::FileIdentity identity,
                      filesystem_refused(platform::identity_of(handle)));
  return NewTree(std::move(absolute), std::move(handle), identity);
}

Status NewTree::enter(std::string path, const std::string& name) {
  const platform::File& parent = chain_.empty() ? root_ : chain_.back().handle;
  const auto known = folders_.find(path);
  if (known == folders_.end()) {
    // An existing folder is no error, as with create_directory(kMayExist): the open below
    // judges what stands there.
    const Status made = platform::make_directory_in(parent, name);
    if (!made && made.error() != platform::os_error_description(EEXIST)) {
      return refusal(parent, name, made.error(), true);
    }
  }
  Result<platform::File> opened = platform::open_directory_in(parent, name);
  if (!opened) {
    return refusal(parent, name, opened.error(), true);
  }
  TW_ASSIGN_OR_RETURN(const platform::FileIdentity identity,
                      filesystem_refused(platform::identity_of(*opened)));
  if (known == folders_.end()) {
    folders_.emplace(path, identity);
  } else if (known->second != identity) {
    // Not the folder that earlier files went into: they are no longer at their paths.
    return fail_wrapped(texts::kFilesystemRefused, platform::os_error_description(ENOENT));
  }
  chain_.push_back({std::move(path), std::move(*opened)});
  return {};
}

Result<const platform::File*> NewTree::folder(std::string_view relative) {
  // Keep the open folders that lead to this one, then open or make the rest, one name at a time.
  std::size_t depth = 0;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) {
      end = relative.size();
    }
    const std::string_view path = relative.substr(0, end);
    if (depth < chain_.size() && chain_[depth].path != path) {
      chain_.resize(depth);
    }
    if (depth == chain_.size()) {
      TW_TRY(enter(std::string(path), std::string(relative.substr(start, end - start))));
    }
    ++depth;
    start = end + 1;
  }
  chain_.resize(depth);
  return chain_.empty() ? &root_ : &chain_.back().handle;
}

Result<platform::File> NewTree::create_new_file(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view folder_path =
      slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  TW_ASSIGN_OR_RETURN(const platform::File* parent, folder(folder_path));
  Result<platform::File> created = platform::create_new_file_in(*parent, name);
  if (!created) {
    return refusal(*parent, name, created.error(), false);
  }
  return created;
}

Status NewTree::seal() const {
  const auto check_and_sync = [](const Path& path, const platform::FileIdentity& filled) -> Status {
    TW_ASSIGN_OR_RETURN(const platform::File opened, open_same_directory(path, filled));
    return filesystem_refused(opened.sync());
  };
  TW_TRY(check_and_sync(root_path_, root_identity_));
  for (const auto& [path, identity] : folders_) {
    TW_TRY(check_and_sync(root_path_ / path, identity));
  }
  return {};
}

}  // namespace tarnwhistle::safe_fs
