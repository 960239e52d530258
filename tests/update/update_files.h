// A scratch installation for the self-update tests: a bootstrap folder with a verified helper
// bundle and active.json naming it, and a launcher target beside it, on a context with the test
// configuration.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/launcher_fixture.h"
#include "support/temp_dir.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::testing {

class UpdateFiles {
 public:
  UpdateFiles();

  [[nodiscard]] const update::Context& context() const { return context_; }
  [[nodiscard]] const std::filesystem::path& bootstrap() const { return context_.bootstrap; }
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }
  [[nodiscard]] const std::string& active_bundle() const { return active_bundle_; }
  [[nodiscard]] const TempDir& temp() const { return temp_; }

  // Installs `bytes` as the helper.exe of its own bundle and gives the bundle.
  std::string install_bundle(std::string_view bytes) const;

  // A fresh transaction at "prepared" for this installation: owner = the active bundle, target =
  // the pointer's target.
  [[nodiscard]] update::Transaction prepared() const;

  // Writes `bytes` as transaction.json.
  void write_transaction_text(std::string_view bytes) const;
  void write_transaction(const update::Transaction& transaction) const;

 private:
  TempDir temp_;
  update::Context context_;
  std::filesystem::path target_;
  std::string active_bundle_;
};

// Compact JSON of any record, or aborts.
[[nodiscard]] std::string record_json(const update::Transaction& transaction);

}  // namespace tarnwhistle::testing
