// The running launcher's version, as the manifest verifier and the launcher snapshot read it.
//
// It belongs to the self-update subsystem by name but lives in the release library, below
// everything that reads it, so that no library cycle forms.
#pragma once

#include <string>

namespace tarnwhistle::update_core {

// The version text of this launcher build, made once per process on first use and shared by all
// threads. Cannot fail.
[[nodiscard]] const std::string& running_launcher_version();

}  // namespace tarnwhistle::update_core
