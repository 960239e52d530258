// The named write points of the install, as the crash tests kill at them: each is passed once,
// except "setup.removed" (the leftover probe, the probe, the journal, an uninstall record) and the
// two metadata points (once for each of the four metadata files).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarnwhistle::testing {

inline const auto kInstallWritePoints = ::testing::Values(
    "setup.journal_written", "setup.root_created", "setup.probe_written", "setup.removed",
    "setup.locks_taken", "setup.target_folder_created", "setup.bundle_copied",
    "setup.launcher_copied", "setup.launcher_moved", "setup.metadata_temporary_written",
    "setup.metadata_moved", "setup.bootstrap_entry_written", "setup.completion_written");

// "setup.journal_written" -> "journal_written", a test name.
inline std::string write_point_test_name(const ::testing::TestParamInfo<const char*>& info) {
  return std::string(info.param).substr(std::string_view("setup.").size());
}

}  // namespace tarnwhistle::testing
