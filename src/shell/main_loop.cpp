/*
 * Moves a task onto the GLib main loop by putting it on the heap for an idle source that runs it
 * once and deletes it when the source is removed.
 */
#include "shell/main_loop.h"

#include <glib.h>

#include <memory>

namespace tarnwhistle::shell {

void post_to_main_loop(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tarnwhistle::shell
