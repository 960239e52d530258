#include "platform/message_box.h"

#include <gtk/gtk.h>

#include <string>

namespace tarnwhistle::platform {

void show_error_box(std::string_view caption, std::string_view message) {
  // gtk_init_check fails without a display; the refusal then stays on standard error alone.
  if (!gtk_init_check(nullptr, nullptr)) {
    return;
  }
  const std::string title(caption);
  std::string text(message);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = valid;
    g_free(valid);
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
}

}  // namespace tarnwhistle::platform
