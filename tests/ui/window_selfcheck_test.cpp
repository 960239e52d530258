// The launcher page in the real window (WebKitGTK under a virtual display): the page itself at
// 1280 x 800 with a fake dispatcher answering its reads, saved as a screenshot, then each
// self-check page, which must close with "N passed, 0 failed".
//
// Every wait is for something that happens anyway; the watchdog only turns a hang into a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "main/shell_config.h"
#include "shell/app.h"
#include "shell/page_window.h"
#include "shell/web_view_results.h"

namespace tarnwhistle::shell {
namespace {

// The watchdog bounds the whole run: the launcher page, its screenshot and every self-check page.
// If time runs out it exits the app with kTimedOut, so the first assertion after run() fails
// instead of the test hanging.
constexpr int kWatchdogSeconds = 240;
// The test passes only with kDone, which load_next sends once next_page has moved past the last
// self-check page.
constexpr int kDone = 0;
constexpr int kTimedOut = 99;

// Resolves once the page has shown the fake launcher version and the news card.
constexpr const char* kPageShown = R"js(
for (;;) {
  const version = document.getElementById('version').textContent;
  if (version === 'Launcher 2.1.0' && document.querySelector('.news-card img')?.complete) {
    return version + ' | ' + document.getElementById('status').textContent;
  }
  await new Promise((resolve) => setTimeout(resolve, 50));
}
)js";

// Resolves with a self-check page's closing line, followed by its case lines.
constexpr const char* kSummary = R"js(
for (;;) {
  const summary = document.getElementById('summary').textContent;
  if (/^\d+ passed, \d+ failed$/.test(summary)) {
    return summary + '\n' + document.getElementById('results').textContent;
  }
  await new Promise((resolve) => setTimeout(resolve, 50));
}
)js";

// These pages are loaded in this order, and next_page indexes this list. Results are keyed by
// these names, so a repeated name would collapse into one entry and fail the size assertion at the
// end.
const std::vector<std::string> kSelfCheckPages = {"tests.html", "operation-tests.html",
                                                   "update-tests.html", "news-tests.html"};

// The fake dispatcher answers every read with this news. The page must show its message in the
// status line, and its image path must load before kPageShown's image check resolves.
constexpr const char* kNews =
    R"({"source":"remote","status":"ready","fetchedAt":1791374400,"message":"Actualités mises à jour.",)"
    R"("articles":[{"id":"a1","title":"Ouverture du parcours","publishedAt":"2026-10-07",)"
    R"("summary":"Le nouveau parcours ouvre ses portes.","category":"Parcours",)"
    R"("bodyHtml":"<p>Bienvenue</p>","image":"assets/news-course.svg"}]})";


// Holds the state shared by the GTK callbacks, which reach it through a raw pointer. It lives on
// the test's stack, which outlasts app->run(), where every callback fires.
struct WindowRun {
  // Callbacks use this handle to stop the app. The watchdog keeps only the raw pointer from get(),
  // which stays valid because run owns this copy.
  std::shared_ptr<AppHandle> app;
  WebKitWebView* view = nullptr;
  // Stays empty until the launcher page has been read. on_load uses that emptiness to tell the
  // first finished load from the self-check loads that follow.
  std::string page_shown;
  bool screenshot_saved = false;
  std::size_t next_page = 0;
  // Set while a page script is pending, so that a further LOAD_FINISHED in that time does not
  // start a second script on the same page.
  bool waiting = false;
  std::map<std::string, std::string> summaries;
};

// Either ends the app when all pages are done, or loads the next page through the custom scheme.
// That load's LOAD_FINISHED comes back to on_load, which then runs kSummary.
void load_next(WindowRun* run) {
  if (run->next_page == kSelfCheckPages.size()) {
    run->app->exit(kDone);
    return;
  }
  const std::string uri = "tarnwhistle://localhost/" + kSelfCheckPages[run->next_page];
  webkit_web_view_load_uri(run->view, uri.c_str());
}

// Whether the save succeeded is only recorded here. The run goes on to the self-check pages either
// way, and the test checks screenshot_saved afterwards.
void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  run->screenshot_saved = testing::save_snapshot(view, result, TW_SCREENSHOT_PATH);
  load_next(run);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  if (event != WEBKIT_LOAD_FINISHED || run->waiting) return;
  run->waiting = true;
  // Only the first finished load is the launcher page; every later one is a self-check page.
  if (run->page_shown.empty()) {
    webkit_web_view_call_async_javascript_function(
        view, kPageShown, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* run = static_cast<WindowRun*>(data);
          run->page_shown = testing::take_script_result(source, result);
          run->waiting = false;
          // The snapshot is taken only after kPageShown has resolved, so the image shows the
          // version and the loaded news card.
          webkit_web_view_get_snapshot(run->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                       WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, run);
        },
        run);
    return;
  }
  webkit_web_view_call_async_javascript_function(
      view, kSummary, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* run = static_cast<WindowRun*>(data);
        // The summary is stored under the current page's name before next_page advances; swapping
        // these steps would file it under the next page.
        run->summaries[kSelfCheckPages[run->next_page]] =
            testing::take_script_result(source, result);
        run->next_page += 1;
        run->waiting = false;
        load_next(run);
      },
      run);
}

TEST(PageWindow, ShowsThePageAndEverySelfCheckPagePasses) {
  WindowRun run;
  AppBuilder builder;
  builder
      .invoke_handler([](Invoke call) {
        // Every call from the page is answered at once with the idle answer for its command, built
        // from kNews.
        call.responder.resolve(testing::idle_answer(call.command, kNews));
      })
      .setup([&run](const AppHandle& app) {
        run.app = std::make_shared<AppHandle>(app);
        GtkWindow* window = testing::find_page_window();
        ASSERT_NE(window, nullptr);
        // The window's single child is taken to be the web view.
        run.view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
        g_signal_connect(run.view, "load-changed", G_CALLBACK(on_load), &run);
        // One-shot timer: it returns G_SOURCE_REMOVE, so it fires at most once.
        g_timeout_add_seconds(kWatchdogSeconds, [](gpointer data) -> gboolean {
          static_cast<AppHandle*>(data)->exit(kTimedOut);
          return G_SOURCE_REMOVE;
        }, run.app.get());
      });
  auto app = builder.build(main::build_shell_config(main::embedded_web_assets()));
  ASSERT_TRUE(app.has_value()) << app.error();
  const int code = app->run();

  // The exit code is checked first so that a hang reports whatever the launcher page showed.
  ASSERT_EQ(code, kDone) << "the window did not finish; page: " << run.page_shown;
  EXPECT_THAT(run.page_shown, ::testing::StartsWith("Launcher 2.1.0 | Actualités mises à jour."));
  EXPECT_TRUE(run.screenshot_saved);
  ASSERT_EQ(run.summaries.size(), kSelfCheckPages.size());
  for (const auto& [page, summary] : run.summaries) {
    // Prints only each page's closing line, which is the text before the first newline.
    std::cout << page << ": " << summary.substr(0, summary.find('\n')) << '\n';
    // Requires at least one passed case with no leading zero and exactly zero failed, followed by
    // the page's case lines.
    EXPECT_THAT(summary, ::testing::MatchesRegex("[1-9][0-9]* passed, 0 failed\n(.|\n)*")) << page;
  }
}

}  // namespace
}  // namespace tarnwhistle::shell
