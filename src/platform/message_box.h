// The modal error message box of fatal refusals.
//
// Windows shows MessageBoxW with no owner, an error icon and one OK button. Here a GTK error
// dialog stands in when a display is available; without one nothing is shown and standard error
// alone carries the refusal. Kept in its own library so only the executable links GTK.
#pragma once

#include <string_view>

namespace tarnwhistle::platform {

// Shows `message` under `caption` and waits until the user closes it. Does nothing when no
// display can be opened.
void show_error_box(std::string_view caption, std::string_view message);

}  // namespace tarnwhistle::platform
