// The cold-start benchmark's peer: the least a GTK + WebKitGTK program does before its page can
// talk to it. One window with one web view, a page whose script posts one message through a
// channel that can reply (as the launcher's commands do); the program ends the moment the
// message arrives, as the launcher's test flavour ends at its first answered snapshot.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><p>bare</p><script>window.webkit.messageHandlers.bare.postMessage('ready');</script>"
    "</body></html>";

gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) {
  // Ends at once, like the launcher killed at its point: no teardown in the figure.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare",
                                                                         nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "https://bare.invalid/");
  gtk_main();
  return 1;
}
