// Exact-path lookup into the signed inventory, shared by the archive walk and the extraction.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>

#include "release/manifest_types.h"

namespace tarnwhistle::safe_zip {

class InventoryIndex {
 public:
  // The files must outlive the index.
  explicit InventoryIndex(std::span<const release::InventoryFile> files);

  // The inventory file whose path equals `name` byte for byte (letter case counts), or null.
  [[nodiscard]] const release::InventoryFile* find(std::string_view name) const;
  [[nodiscard]] std::size_t size() const { return files_.size(); }

 private:
  std::span<const release::InventoryFile> files_;
  std::unordered_map<std::string_view, const release::InventoryFile*> by_path_;
};

}  // namespace tarnwhistle::safe_zip
