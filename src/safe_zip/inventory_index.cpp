// Inventory lookup by exact path.
#include "safe_zip/inventory_index.h"

namespace tarnwhistle::safe_zip {

InventoryIndex::InventoryIndex(std::span<const release::InventoryFile> files) : files_(files) {
  by_path_.reserve(files.size());
  for (const release::InventoryFile& file : files) {
    by_path_.emplace(file.path, &file);
  }
}

const release::InventoryFile* InventoryIndex::find(std::string_view name) const {
  const auto found = by_path_.find(name);
  return found == by_path_.end() ? nullptr : found->second;
}

}  // namespace tarnwhistle::safe_zip
