// The real window under a virtual display, with a fake dispatcher: the window's title and sizes,
// the page loaded from the application's scheme, an admitted command answered from another
// thread, a command outside the capability refused, a dropped answer rejected, an inline script
// blocked by the policy, a screenshot, and exit with a code from another thread.
//
// Every wait is for an event that happens anyway; the watchdog is only an upper bound that turns
// a hang into a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "main/shell_config.h"
#include "shell/app.h"
#include "shell/command_authority.h"
#include "shell/page_window.h"
#include "shell/web_view_results.h"

namespace tarnwhistle::shell {
namespace {

// kTimedOut (99) differs from kExitCode, so a hang caught by the watchdog fails the exit-code
// assertion visibly. finish asks for kExitCode and then kExitCode + 1 (8), and the test expects 7.
constexpr int kWatchdogSeconds = 180;
constexpr int kExitCode = 7;
constexpr int kTimedOut = 99;

// What the page reports about itself, collected in one call.
constexpr const char* kProbe = R"js(
const out = {};
out.href = location.href;
out.sheet = Array.from(document.styleSheets, (sheet) => sheet.href)
    .find((href) => href && href.endsWith('/styles.css')) || '';
const bridge = window.__TARNWHISTLE__;
out.hasBridge = !!(bridge && bridge.core && typeof bridge.core.invoke === 'function');
const invoke = bridge.core.invoke;
try { out.answer = await invoke('get_launcher_snapshot', { probe: 1 }); }
catch (e) { out.answer = 'refused: ' + String(e); }
try { await invoke('plugin:window|set_size', { width: 10 }); out.outside = 'admitted'; }
catch (e) { out.outside = String(e); }
try { await invoke('get_launcher_snapshot ', {}); out.spaced = 'admitted'; }
catch (e) { out.spaced = String(e); }
try { await invoke('refresh_news'); out.dropped = 'answered'; }
catch (e) { out.dropped = String(e); }
// Names that end in a NUL and more, or hold an unpaired surrogate, name no command.
out.odd = [];
for (const name of ['get_launcher_snapshot\u0000x', 'get_launcher_snapshot\u0000',
                    'refresh_news\u0000evil', 'get_launcher_snapshot\ud800',
                    '\udc00get_launcher_snapshot', 'start_game_operation\u0000']) {
  try { await invoke(name, { operation: 'install' }); out.odd.push('admitted'); }
  catch (e) { out.odd.push(String(e)); }
}
out.violation = await new Promise((resolve) => {
  document.addEventListener('securitypolicyviolation',
      (e) => resolve(e.effectiveDirective + ' ' + e.blockedURI), { once: true });
  const inline = document.createElement('script');
  inline.textContent = 'window.inlineRan = true;';
  document.head.appendChild(inline);
});
out.inlineRan = window.inlineRan === true;
return JSON.stringify(out);
)js";

// A page of another origin reaches the channel directly (it gets no bridge).
constexpr const char* kForeignProbe = R"js(
const out = { bridge: typeof window.__TARNWHISTLE__ };
try {
  out.reply = await window.webkit.messageHandlers.tarnwhistle.postMessage(
      { cmd: 'get_launcher_snapshot', args: {} });
} catch (e) { out.reply = 'thrown: ' + String(e); }
return JSON.stringify(out);
)js";

// Shared by every callback through a gpointer and alive on the test's stack for the whole of
// run(). Each step starts the next one: first load, then probe, snapshot, shrink, configure,
// about:blank load, foreign probe and finally finish.
struct Smoke {
  std::shared_ptr<AppHandle> app;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // Set on the first finished load, so later load events never start the page probe a second time.
  bool probing = false;
  bool foreign = false;
  std::string foreign_probe;
  bool reached_while_foreign = false;
  std::string start_uri;
  std::string title;
  int width = 0, height = 0;
  int shrunk_width = 0, shrunk_height = 0;
  bool resizable = false;
  // Starts as CENTER, so the expected NONE proves that g_object_get really wrote the window's
  // property.
  GtkWindowPosition position = GTK_WIN_POS_CENTER;
  std::string probe;
  bool screenshot_saved = false;
  std::vector<std::string> handled;  // commands that reached the dispatcher
  std::vector<std::string> handled_args;
  // Kept so that on_configure can disconnect itself once the shrink has been answered.
  gulong configure_id = 0;
};

// The thread captures its own copy of the AppHandle and is joined, so both exit requests are made
// before finish returns.
void finish(Smoke* smoke) {
  // Exit from a thread other than the main loop's; the first request wins.
  std::thread([app = *smoke->app] {
    app.exit(kExitCode);
    app.exit(kExitCode + 1);
  }).join();
}

// Declared ahead because on_snapshot connects it before its definition.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);

// Runs once the visible-region snapshot is ready, and then hands over to the shrink step.
void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* smoke = static_cast<Smoke*>(data);
  smoke->screenshot_saved = testing::save_snapshot(view, result, TW_SCREENSHOT_PATH);
  // Ask for less than the minimum size; the answer comes as a configure event.
  smoke->configure_id = g_signal_connect(smoke->window, "configure-event",
                                         G_CALLBACK(on_configure), smoke);
  // 200×150 is below the window's minimum. The test expects 960×650, so the window clamps the
  // request rather than taking it.
  gtk_window_resize(smoke->window, 200, 150);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* smoke = static_cast<Smoke*>(data);
  // Configure events that still carry the size recorded in on_probe (e.g. 1280×800) are ignored.
  // The first different size (960×650) is taken as the answer.
  if (event->width == smoke->width && event->height == smoke->height) {
    return FALSE;  // not yet the answer to the shrink request
  }
  smoke->shrunk_width = event->width;
  smoke->shrunk_height = event->height;
  // Disconnected so that later configure events neither overwrite the shrunk size nor load
  // about:blank again.
  g_signal_handler_disconnect(widget, smoke->configure_id);
  // Set before the load so that on_load's first branch handles the finish of about:blank.
  smoke->foreign = true;
  webkit_web_view_load_uri(smoke->view, "about:blank");
  return FALSE;
}

void on_probe(GObject* view, GAsyncResult* result, gpointer data) {
  auto* smoke = static_cast<Smoke*>(data);
  smoke->probe = testing::take_script_result(view, result);
  // Read again after the probe, so on_configure compares against the size in effect when the
  // shrink is asked for.
  gtk_window_get_size(smoke->window, &smoke->width, &smoke->height);
  webkit_web_view_get_snapshot(smoke->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, smoke);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* smoke = static_cast<Smoke*>(data);
  // foreign_probe is set to "pending" before the asynchronous call. Repeated finished events for
  // about:blank therefore cannot start a second foreign probe.
  if (event == WEBKIT_LOAD_FINISHED && smoke->foreign && smoke->foreign_probe.empty()) {
    smoke->foreign_probe = "pending";
    webkit_web_view_call_async_javascript_function(
        view, kForeignProbe, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* smoke = static_cast<Smoke*>(data);
          smoke->foreign_probe = testing::take_script_result(source, result);
          // The foreign probe is the last step; finish makes run() return.
          finish(smoke);
        },
        smoke);
    return;
  }
  // Started, redirected and committed events are ignored; only a finished load of the first page
  // starts the probe.
  if (event != WEBKIT_LOAD_FINISHED || smoke->probing) return;
  smoke->probing = true;
  smoke->start_uri = webkit_web_view_get_uri(view);
  smoke->title = gtk_window_get_title(smoke->window);
  gtk_window_get_size(smoke->window, &smoke->width, &smoke->height);
  smoke->resizable = gtk_window_get_resizable(smoke->window) != FALSE;
  g_object_get(smoke->window, "window-position", &smoke->position, nullptr);
  // The probe's body uses await and return, which work because WebKit runs the text as the body of
  // an async function.
  webkit_web_view_call_async_javascript_function(view, kProbe, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_probe, smoke);
}

TEST(ShellWindow, ShowsThePageAndAdmitsOnlyThePageCommands) {
  Smoke smoke;
  std::string args_seen;
  AppBuilder builder;
  builder.manage(std::make_shared<std::string>("managed"))
      .invoke_handler([&smoke](Invoke call) {
        smoke.handled.push_back(call.command);
        smoke.reached_while_foreign = smoke.reached_while_foreign || smoke.foreign;
        smoke.handled_args.push_back(call.args_json);
        EXPECT_EQ(call.window_label, "main");
        EXPECT_EQ(*call.app.state<std::string>(), "managed");
        if (call.command == "get_launcher_snapshot") {
          // Answered later, from another thread.
          std::thread([responder = call.responder, args = call.args_json] {
            // The arguments JSON is embedded verbatim, which is how {"probe":1} shows up in the
            // page's answer.
            responder.resolve(R"({"fake":true,"args":)" + args + "}");
          }).detach();
        } else if (call.command != "refresh_news") {
          call.responder.reject("fake refusal");
        }
        // refresh_news: the responder is dropped unanswered.
      })
      .setup([&smoke](const AppHandle& app) {
        // Held in a shared_ptr so that the raw pointer given to the watchdog and the copy taken by
        // finish stay valid throughout run().
        smoke.app = std::make_shared<AppHandle>(app);
        smoke.window = testing::find_page_window();
        ASSERT_NE(smoke.window, nullptr);
        smoke.view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(smoke.window)));
        g_signal_connect(smoke.view, "load-changed", G_CALLBACK(on_load), &smoke);
        // A capture-less lambda converts to a GSourceFunc. G_SOURCE_REMOVE makes it fire at most
        // once.
        g_timeout_add_seconds(kWatchdogSeconds, [](gpointer data) -> gboolean {
          static_cast<AppHandle*>(data)->exit(kTimedOut);
          return G_SOURCE_REMOVE;
        }, smoke.app.get());
      });
  auto app = builder.build(main::build_shell_config(main::embedded_web_assets()));
  ASSERT_TRUE(app.has_value()) << app.error();
  // Blocks in the main loop until an exit request is made, either from finish or from the
  // watchdog.
  const int code = app->run();

  // ASSERT rather than EXPECT, since after a timeout (99) the remaining fields were never filled.
  // The probe text shows how far the steps got.
  ASSERT_EQ(code, kExitCode) << "the window did not finish its steps; probe: " << smoke.probe;
  EXPECT_EQ(smoke.title, "Tarnwhistle Launcher");
  EXPECT_EQ(smoke.width, 1280);
  EXPECT_EQ(smoke.height, 800);
  // The clamped answer to the 200×150 request made in on_snapshot.
  EXPECT_EQ(smoke.shrunk_width, 960);
  EXPECT_EQ(smoke.shrunk_height, 650);
  EXPECT_TRUE(smoke.resizable);
  EXPECT_EQ(smoke.position, GTK_WIN_POS_NONE);
  EXPECT_EQ(smoke.start_uri, "tarnwhistle://localhost/index.html");

  using ::testing::HasSubstr;
  EXPECT_THAT(smoke.probe, HasSubstr(R"("href":"tarnwhistle://localhost/index.html")"));
  EXPECT_THAT(smoke.probe, HasSubstr(R"("hasBridge":true)"));
  // The page's style sheet came from the scheme too.
  EXPECT_THAT(smoke.probe, HasSubstr(R"("sheet":"tarnwhistle://localhost/styles.css")"));
  EXPECT_THAT(smoke.probe, HasSubstr(R"("answer":{"fake":true,"args":{"probe":1}})"));
  EXPECT_THAT(smoke.probe,
              HasSubstr(R"("outside":"Command plugin:window|set_size not allowed by ACL")"));
  // Names are matched exactly: the trailing space makes a different command. The message shows two
  // spaces, one from the name and one separator.
  EXPECT_THAT(smoke.probe,
              HasSubstr(R"("spaced":"Command get_launcher_snapshot  not allowed by ACL")"));
  // Dropping the responder rejects the call with this text instead of leaving the page waiting.
  EXPECT_THAT(smoke.probe,
              HasSubstr(R"("dropped":"Command refresh_news ended without an answer")"));
  EXPECT_THAT(smoke.probe,
              HasSubstr(R"("odd":["Command get_launcher_snapshot\u0000x not allowed by ACL",)"
                        R"("Command get_launcher_snapshot\u0000 not allowed by ACL",)"
                        R"("Command refresh_news\u0000evil not allowed by ACL",)"
                        R"("Command get_launcher_snapshot\\ud800 not allowed by ACL",)"
                        R"("Command \\udc00get_launcher_snapshot not allowed by ACL",)"
                        R"("Command start_game_operation\u0000 not allowed by ACL"])"));
  EXPECT_THAT(smoke.probe, HasSubstr(R"("violation":"script-src)"));
  // The blocked inline script never set the flag.
  EXPECT_THAT(smoke.probe, HasSubstr(R"("inlineRan":false)"));
  // Refused calls never reached the dispatcher.
  EXPECT_THAT(smoke.handled, ::testing::Not(::testing::Contains("plugin:window|set_size")));
  EXPECT_THAT(smoke.handled, ::testing::Contains("get_launcher_snapshot"));
  // Every call that reached the dispatcher named one of the page's commands exactly.
  EXPECT_THAT(smoke.handled, ::testing::Each(::testing::AnyOfArray(kPageCommands)));
  // The odd names were the only calls sent {"operation":"install"}, so its absence shows that none
  // of the six reached the dispatcher.
  EXPECT_THAT(smoke.handled_args, ::testing::Not(::testing::Contains(R"({"operation":"install"})")));
  EXPECT_TRUE(smoke.screenshot_saved);
  // Off our origin the page has no bridge, and a direct post is refused before the dispatcher.
  EXPECT_EQ(smoke.foreign_probe,
            R"({"bridge":"undefined","reply":"{\"ok\":false,\"error\":\"Command )"
            R"(get_launcher_snapshot not allowed by ACL\"}"})");
}

TEST(AppBuilder, RefusesAStateTypeManagedTwiceAndAContextWithoutWindow) {
  AppBuilder twice;
  // Two values of the same type, int, make the build fail.
  twice.manage(std::make_shared<int>(1)).manage(std::make_shared<int>(2));
  const auto refused = twice.build(main::build_shell_config(main::embedded_web_assets()));
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error(), ::testing::EndsWith("is managed twice"));

  ShellConfig windowless = main::build_shell_config(main::embedded_web_assets());
  // With no window settings, build refuses before creating anything.
  windowless.window_settings.clear();
  const auto none = AppBuilder().build(std::move(windowless));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "no window is configured");
}

}  // namespace
}  // namespace tarnwhistle::shell
