// Entries of the bootstrap folder that another user could change are refused wherever the
// launcher trusts them, before it runs or writes anything: the folder, the script and its
// desktop entry, the records and the helper bundles.
#include "update/private_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/open_entry.h"
#include "support/result_matchers.h"
#include "update/active_pointer.h"
#include "update/bootstrap_entry.h"
#include "update/bootstrap_paths.h"
#include "update/bootstrap_script.h"
#include "update/desktop_entry.h"
#include "update/helper_bundle.h"
#include "update/launcher_state.h"
#include "update/session.h"
#include "update/transaction.h"
#include "update_core/write_json_atomic.h"
#include "update_files.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// Only whether a use succeeded matters here, not what it gave.
template <class T>
Status outcome(const Result<T>& result) {
  // Reduces a Result to a Status so that every case's use has one type: a failure passes its error
  // on unchanged, and a success drops the value.
  if (!result) {
    return fail(result.error());
  }
  return {};
}

using ::tarnwhistle::testing::open_up;
using ::tarnwhistle::testing::Opening;

// Every case runs once for each way of opening its entry up, each time on fresh files, so a
// loosened entry never carries into the next run.
TEST(PrivateEntryTest, EntriesOtherUsersCanChangeAreRefusedWhereTheyAreTrusted) {
  struct Case {
    const char* name;
    // Arranges the entry and gives its path.
    std::function<fs::path(const testing::UpdateFiles&)> entry;
    // What trusts it.
    std::function<Status(const testing::UpdateFiles&)> use;
  };
  // Creating the bootstrap entry is also what trusts the script, the desktop entry and the folder.
  // The first two cases call it once to make their file under private permissions, and their use
  // then calls it again after the file has been opened up.
  const auto entry_made = [](const testing::UpdateFiles& f) {
    return ensure_bootstrap_entry(f.context());
  };
  const std::vector<Case> cases = {
      {"a byte-equal script",
       [&](const testing::UpdateFiles& f) {
         // The first call must succeed, so the script exists with the expected bytes; the later
         // call then meets a byte-equal script and can be refused only for its permissions.
         EXPECT_THAT(entry_made(f), Succeeded());
         return f.bootstrap() / kBootstrapScriptName;
       },
       entry_made},
      {"the desktop entry",
       [&](const testing::UpdateFiles& f) {
         EXPECT_THAT(entry_made(f), Succeeded());
         return f.bootstrap() / kDesktopEntryName;
       },
       entry_made},
      {"the bootstrap folder", [](const testing::UpdateFiles& f) { return f.bootstrap(); },
       entry_made},
      {"active.json", [](const testing::UpdateFiles& f) { return f.bootstrap() / "active.json"; },
       [](const testing::UpdateFiles& f) { return outcome(read_pointer(f.context())); }},
      {"the active helper",
       [](const testing::UpdateFiles& f) {
         return f.bootstrap() / f.active_bundle() / kHelperFileName;
       },
       [](const testing::UpdateFiles& f) {
         return outcome(helper_bundle_path(f.context(), f.active_bundle()));
       }},
      {"the active bundle folder",
       [](const testing::UpdateFiles& f) { return f.bootstrap() / f.active_bundle(); },
       [](const testing::UpdateFiles& f) {
         return outcome(helper_bundle_path(f.context(), f.active_bundle()));
       }},
      {"an installed helper met again",
       [](const testing::UpdateFiles& f) {
         return f.bootstrap() / f.active_bundle() / kHelperFileName;
       },
       [](const testing::UpdateFiles& f) {
         // The helper already inside the active bundle is handed back to install_helper_bundle as
         // its source, so the loosened file is met as an existing helper.
         return outcome(install_helper_bundle(f.context(), f.bootstrap() / f.active_bundle() /
                                                       kHelperFileName)
             );
       }},
      {"transaction.json",
       [](const testing::UpdateFiles& f) {
         // A prepared transaction is written first so that read_transaction has a valid record to
         // read once its file is opened up.
         f.write_transaction(f.prepared());
         return transaction_path(f.context());
       },
       [](const testing::UpdateFiles& f) {
         return outcome(read_transaction(f.context()));
       }},
      {"launcher-session.json",
       [](const testing::UpdateFiles& f) {
         // The record is written with valid content and the write must succeed, so the refusal
         // afterwards can come only from who may change the file; the state record below is set up
         // the same way.
         EXPECT_THAT(write_json_atomic(session_path(f.context()),
                                       update::Session{1, 1, "0000000000000001",
                                                       f.target().string(), false, std::nullopt}),
                     Succeeded());
         return session_path(f.context());
       },
       [](const testing::UpdateFiles& f) {
         return outcome(read_session(f.context()));
       }},
      {"launcher-state.json",
       [](const testing::UpdateFiles& f) {
         EXPECT_THAT(write_json_atomic(f.bootstrap() / "launcher-state.json",
                                       update::State{1, 4, std::string(64, 'a'), "2.1.0",
                                                     std::nullopt}),
                     Succeeded());
         return f.bootstrap() / "launcher-state.json";
       },
       [](const testing::UpdateFiles& f) {
         return outcome(read_state(f.context()));
       }},
  };
  for (const Case& c : cases) {
    for (const Opening how : {Opening::kGroupWritable, Opening::kWorldWritable,
                              Opening::kOtherOwner}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(how)));
      const testing::UpdateFiles files;
      const fs::path entry = c.entry(files);
      // Opening up happens only after the entry is arranged, so the arranging writes run under
      // private permissions and only the use meets the shared entry.
      open_up(entry, how);
      // Every use, whichever record, file or folder it reads, must fail with the same
      // kBootstrapEntryShared text.
      EXPECT_THAT(c.use(files), FailedWith(kBootstrapEntryShared));
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
