// Reading the answers of a web view's asynchronous calls in the window tests: a script's value
// as text, and a snapshot saved as a PNG file.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace tarnwhistle::shell::testing {

// The script's value as text, or "failed: <message>" when the call failed.
inline std::string take_script_result(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::string message = "failed: " + std::string(error != nullptr ? error->message : "");
    g_clear_error(&error);
    return message;
  }
  gchar* text = jsc_value_to_string(value);
  std::string out = text;
  g_free(text);
  g_object_unref(value);
  return out;
}

// Writes the finished snapshot to `path`; false when there was no snapshot or the write failed.
inline bool save_snapshot(GObject* view, GAsyncResult* result, const char* path) {
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (surface == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const bool saved = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

}  // namespace tarnwhistle::shell::testing
