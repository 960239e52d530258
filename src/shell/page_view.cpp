// The window and its web view: the application's scheme, the bridge script and the command
// channel on WebKitGTK.
//
// The scheme is registered as secure (so the page is a secure context) and CORS-enabled (so its
// module scripts load); every request on it is answered by serve() from the embedded page. The
// bridge script is injected at document start into the top frame of our own pages only. A post
// to the channel {cmd, args} is admitted by the CommandAuthority, by its whole name, with the
// calling page counted as local only when the view's top-level address is on our origin; the
// reply is a JSON text that the bridge script turns into a resolved or rejected promise.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "common/fault_point.h"
#include "shell/app_core.h"
#include "shell/asset_response.h"
#include "shell/command_name.h"
#include "shell/main_loop.h"

namespace tarnwhistle::shell {
namespace {

constexpr const char* kChannel = "tarnwhistle";
constexpr std::string_view kNotFoundText = "Command {} not found";
constexpr std::string_view kBadMessageText = "Invalid command message";

// Owns one reference on the reply and on the JavaScript context it answers into.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void send(const InvokeAnswer& answer) const {
    const std::string text = to_valid_utf8(bridge_reply(answer));
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// A responder whose answer is posted to the main loop, where the reply is sent and released: the
// reply and its JavaScript context belong to the main thread, so no worker thread that answers
// or drops the call may hold the last reference to them.
InvokeResponder responder_for(std::string command, WebKitScriptMessageReply* reply,
                              JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  return InvokeResponder(std::move(command), [pending](InvokeAnswer answer) mutable {
    post_to_main_loop(
        [pending = std::move(pending), answer = std::move(answer)] { pending->send(answer); });
  });
}

std::string take_string(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

bool on_own_origin(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view address(uri);
  return address == kOrigin ||
         (address.starts_with(kOrigin) && address.size() > kOrigin.size() &&
          (address[kOrigin.size()] == '/' || address[kOrigin.size()] == '?' ||
           address[kOrigin.size()] == '#'));
}

gboolean on_command(WebKitUserContentManager*, JSCValue* message,
                    WebKitScriptMessageReply* reply, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  JSCContext* context = jsc_value_get_context(message);
  if (!jsc_value_is_object(message)) {
    responder_for("", reply, context).reject(std::string(kBadMessageText));
    return TRUE;
  }
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  const bool cmd_is_text = jsc_value_is_string(cmd);
  // As JSON, not as a C string: the name stays whole past a NUL and keeps what UTF-8 cannot hold.
  CommandName name = read_command_name(cmd_is_text ? take_string(jsc_value_to_json(cmd, 0)) : "");
  std::string args_json = jsc_value_is_undefined(args) || jsc_value_is_null(args)
                              ? "{}"
                              : take_string(jsc_value_to_json(args, 0));
  g_object_unref(cmd);
  g_object_unref(args);
  const InvokeResponder responder = responder_for(name.text, reply, context);
  if (!cmd_is_text || args_json.empty()) {
    responder.reject(std::string(kBadMessageText));
    return TRUE;
  }
  const auto& window = core->config.window_settings.front();
  const Caller caller{window.label, window.label,
                      on_own_origin(webkit_web_view_get_uri(core->view))};
  if (const auto admitted = admit_command(core->config.command_authority, name, caller);
      !admitted) {
    responder.reject(admitted.error());
    return TRUE;
  }
  if (!core->handler) {
    responder.reject(fmt::format(fmt::runtime(kNotFoundText), name.text));
    return TRUE;
  }
  try {
    core->handler(Invoke{std::move(name.text), std::move(args_json), window.label, window.label,
                         AppHandle(core->shared_from_this()), responder});
  } catch (...) {
    // No exception crosses into WebKit; the dropped responder answers the call.
  }
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* core = static_cast<const AppCore*>(data);
  const AssetResponse answer = serve(core->config.web_assets, kOrigin,
                                     core->config.security_policy,
                                     webkit_uri_scheme_request_get_uri(request));
  auto* body = new std::string(answer.body);
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void set_icon(GtkWindow* window, const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{4} * icon.width * icon.height) {
    return;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(icon.width),
                                                static_cast<int>(icon.height),
                                                static_cast<int>(icon.width * 4));
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

GtkWidget* create_window(const WindowSettings& settings, const ShellConfig& config) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  if (settings.min_width || settings.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(settings.min_width.value_or(0));
    hints.min_height = static_cast<int>(settings.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, settings.decorations ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, settings.focus ? TRUE : FALSE);
  gtk_window_set_position(window, settings.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  if (config.default_window_icon) {
    set_icon(window, *config.default_window_icon);
  }
  return widget;
}

}  // namespace

std::string start_address(const WindowSettings& window) {
  return std::string(kOrigin) + "/" + window.url;
}

#ifdef TW_FAULT_SEAM
namespace {
// Test flavours only: passes the point "ui.page_frame" at the first frame the window paints once
// the page has loaded, where the cold-start benchmark ends the program.
void watch_first_page_frame(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* loaded, WebKitLoadEvent event,
                                                         gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(loaded));
                     if (clock == nullptr) return;
                     g_signal_connect(clock, "after-paint",
                                      G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                                        fault_point("ui.page_frame");
                                      }),
                                      nullptr);
                     gtk_widget_queue_draw(GTK_WIDGET(loaded));
                   }),
                   nullptr);
}
}  // namespace
#endif

Status create_page_window(const std::shared_ptr<AppCore>& core) {
  const auto& settings = core->config.window_settings.front();
  WebKitWebContext* context = webkit_web_context_new();
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, core.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string allowed = std::string(kOrigin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  for (const auto& source : core->config.global_scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  if (core->config.global_bridge) {
    g_signal_connect(content, "script-message-with-reply-received::tarnwhistle",
                     G_CALLBACK(on_command), core.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel,
                                                                               nullptr)) {
      g_object_unref(content);
      g_object_unref(context);
      return fail("cannot register the command channel");
    }
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);

  core->window = create_window(settings, core->config);
  core->view = view;
#ifdef TW_FAULT_SEAM
  watch_first_page_frame(view);
#endif
  gtk_container_add(GTK_CONTAINER(core->window), GTK_WIDGET(view));
  g_signal_connect(core->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* app = static_cast<AppCore*>(data);
                     app->window = nullptr;
                     app->view = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   core.get());
  return {};
}

}  // namespace tarnwhistle::shell
