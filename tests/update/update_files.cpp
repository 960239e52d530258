/*
 * Builds a throwaway installation for the update tests. The constructor makes the bootstrap folder
 * and the target's folder, installs an active helper bundle under its digest, and writes
 * active.json pointing at that bundle and the target. prepared() returns a format 1 record at
 * stage "prepared" that refers to these files. write_transaction encodes a record and writes it to
 * bootstrap/transaction.json.
 */
#include "update_files.h"

#include <cstdlib>

#include "records/encode_json.h"
#include "release/check.h"
#include "support/signing_kit.h"

namespace tarnwhistle::testing {

namespace {

// Generated on the first call and then shared by every UpdateFiles, so key generation runs once
// per process.
const SigningKey& key() {
  static const SigningKey shared = SigningKey::generate();
  return shared;
}

}  // namespace

UpdateFiles::UpdateFiles()
    : context_(test_context(test_launcher_config(key()), temp_ / "bootstrap", temp_ / "game")),
      target_(temp_ / "app" / "TarnwhistleLauncher.exe") {
  std::filesystem::create_directories(context_.bootstrap);
  std::filesystem::create_directories(target_.parent_path());
  active_bundle_ = install_bundle("active helper build");
  write_file(context_.bootstrap / "active.json",
             "{\"format\":1,\"bundle\":\"" + active_bundle_ + "\",\"target\":\"" +
                 target_.string() + "\"}");
}

// The folder is named by the SHA-256 of the helper's bytes, so installing the same bytes twice
// gives the same folder.
std::string UpdateFiles::install_bundle(std::string_view bytes) const {
  const std::string bundle = release::sha256_hex(bytes);
  write_file(context_.bootstrap / bundle / "helper.exe", bytes);
  return bundle;
}

// Each field meets the reading rules: a 32-character lower-case hex token, a 16-digit parent_start
// and a nonzero parent_pid.
update::Transaction UpdateFiles::prepared() const {
  update::Transaction transaction;
  transaction.format = 1;
  transaction.owner_bundle = active_bundle_;
  transaction.target = target_.string();
  transaction.before = release::sha256_hex("old launcher");
  transaction.token = "0123456789abcdef0123456789abcdef";
  transaction.parent_pid = 4242;
  transaction.parent_start = "00000000000a1b2c";
  transaction.stage = "prepared";
  return transaction;
}

void UpdateFiles::write_transaction_text(std::string_view bytes) const {
  write_file(context_.bootstrap / "transaction.json", bytes);
}

void UpdateFiles::write_transaction(const update::Transaction& transaction) const {
  write_transaction_text(record_json(transaction));
}

// Aborts rather than return, since callers use the result directly as the record's bytes.
std::string record_json(const update::Transaction& transaction) {
  auto encoded = records::encode_json(transaction);
  if (!encoded) {
    std::abort();
  }
  return *encoded;
}

}  // namespace tarnwhistle::testing
