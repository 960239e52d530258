// A Setup install run in the fault flavour, for the crash tests:
//   installer_crash_child <private key file> <game root> <Setup executable>
// LOCALAPPDATA comes from the environment, and so do TW_FAULT_POINT and TW_FAULT_HIT, the point
// and pass at which the process kills itself with SIGKILL. The context is built as Setup builds
// it, on the configured game root. It ends with 0 after a success and 3 after a refusal, whose
// text goes to standard error.
#include <cstdio>
#include <string>

#include "install_config/config.h"
#include "install_config/folders.h"
#include "installer/install.h"
#include "installer/journal.h"
#include "safe_fs/safe_fs.h"
#include "support/launcher_fixture.h"
#include "support/temp_dir.h"
#include "update/executable_hash.h"

namespace tarnwhistle::testing {
namespace {

Status install(const SigningKey& key, const std::filesystem::path& root,
               const std::filesystem::path& executable) {
  TW_ASSIGN_OR_RETURN(const install_config::GameRoot configured, install_config::load());
  TW_ASSIGN_OR_RETURN(const std::filesystem::path storage, install_config::storage_dir());
  const update::Context context =
      test_context(test_launcher_config(key), storage / "bootstrap", configured.root);
  TW_ASSIGN_OR_RETURN(const std::string hash, update_core::sha256_file(executable));
  TW_ASSIGN_OR_RETURN(installer::Pending journal, installer::prepare_journal(context, root, hash));
  // As the Setup operation does before it takes its locks.
  TW_TRY(safe_fs::create_directory(context.bootstrap, safe_fs::NewDirectory::kMayExist));
  return installer::run_install(context, root, std::move(journal), executable);
}

int run(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: installer_crash_child key root executable\n");
    return 2;
  }
  const SigningKey key = SigningKey::from_private_key_pem(read_file(argv[1]));
  const Status result = install(key, argv[2], argv[3]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 3;
  }
  return 0;
}

}  // namespace
}  // namespace tarnwhistle::testing

int main(int argc, char** argv) { return tarnwhistle::testing::run(argc, argv); }
