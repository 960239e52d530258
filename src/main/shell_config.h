// What the entry hands to the application shell: the embedded page and the application context
// built from compiled-in constants.
#pragma once

#include "shell/shell_config.h"
#include "shell/web_assets.h"

namespace tarnwhistle::main {

using shell::ShellConfig;
using shell::WebAssets;

// The page compiled into this build.
[[nodiscard]] WebAssets embedded_web_assets();

// Builds the application context from compiled-in constants, with `assets` as the window's only
// source of files. Runs on the context-creation thread; it has no error result: a failure (a
// constant that does not parse) is a fatal error of that thread, thrown as an exception.
[[nodiscard]] ShellConfig build_shell_config(const WebAssets& assets);

}  // namespace tarnwhistle::main
