// Archive validation: the walk over a freshly opened archive.
#include "safe_zip/validate.h"

#include "safe_fs/safe_fs.h"
#include "safe_zip/archive_walk.h"

namespace tarnwhistle::safe_zip {

Status validate_archive(const std::filesystem::path& archive, const release::Manifest& manifest) {
  TW_ASSIGN_OR_RETURN(platform::File file, safe_fs::open_regular_file(archive));
  const FileSource source(std::move(file));
  TW_TRY(walk_archive(source, InventoryIndex(manifest.files)));
  return {};
}

}  // namespace tarnwhistle::safe_zip
