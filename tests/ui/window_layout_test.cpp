// The page's layout in the real window (WebKitGTK under a virtual display), at the window's
// configured and minimum sizes: the brand stands inside the sidebar, a long word wraps inside its
// card, and an article opened with the mouse shows no focus ring while one opened from the
// keyboard does. Clicks and keys come from outside through the X server (xdotool), as a person's
// would. Screenshots of the news list, an open article and a long-title card are saved into the
// build folder.
//
// The steps run in order from one idle callback, each waiting in a nested main loop for what it
// asked of the web view; every wait has a generous bound that only turns a hang into a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/shell_config.h"
#include "shell/app.h"
#include "shell/page_window.h"
#include "shell/web_view_results.h"

namespace tarnwhistle::shell {
namespace {

constexpr int kWaitSeconds = 60;
constexpr int kDone = 0;

constexpr const char* kLongTitle =
    "ChampionnatChampionnatChampionnatChampionnatChampionnatChampionnatChampionnatChampionnat"
    "ChampionnatChampionnatChampionnatChampionnatChampionnatChampionnatChamp";

std::string article_json(std::string_view id, std::string_view title, std::string_view image) {
  return fmt::format(
      R"({{"id":"{}","title":"{}","publishedAt":"2026-10-07","summary":"Le nouveau parcours ouvre )"
      R"(ses portes.","category":"Parcours","bodyHtml":"<p>Bienvenue <strong>au club</strong>.</p>",)"
      R"("image":"{}"}})",
      id, title, image);
}

std::string news_json(const std::vector<std::string>& articles) {
  std::string list;
  for (const auto& article : articles) list += (list.empty() ? "" : ",") + article;
  return R"({"source":"remote","status":"ready","fetchedAt":1791374400,)"
         R"("message":"Actualités mises à jour.","articles":[)" +
         list + "]}";
}

struct LayoutRun {
  std::shared_ptr<AppHandle> app;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string news;  // what the fake dispatcher answers to both news commands
  std::vector<std::string> failures;
};


// Runs a nested main loop until `done` holds or the bound passes; false on the bound.
template <class Done>
bool wait_until(Done done) {
  bool timed_out = false;
  const guint timer = g_timeout_add_seconds(
      kWaitSeconds, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return !timed_out;
}

// The value of an async function body run in the page, as text.
std::string evaluate(LayoutRun& run, const std::string& body) {
  struct Call {
    bool done = false;
    std::string value;
  } call;
  webkit_web_view_call_async_javascript_function(
      run.view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        call->value = testing::take_script_result(source, result);
        call->done = true;
      },
      &call);
  if (!wait_until([&call] { return call.done; })) {
    run.failures.push_back("no answer from the page to: " + body);
    // The callback still holds `call`: keep waiting for it, the page is only slow.
    wait_until([&call] { return call.done; });
  }
  return call.value;
}

void screenshot(LayoutRun& run, const std::string& name) {
  struct Shot {
    bool done = false;
    bool saved = false;
    std::string path;
  } shot{false, false, std::string(TW_SCREENSHOT_FOLDER) + "/window-" + name + ".png"};
  webkit_web_view_get_snapshot(
      run.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* shot = static_cast<Shot*>(data);
        shot->saved = testing::save_snapshot(source, result, shot->path.c_str());
        shot->done = true;
      },
      &shot);
  wait_until([&shot] { return shot.done; });
  if (!shot.saved) run.failures.push_back("no screenshot " + shot.path);
}

// Runs xdotool with `args` against the virtual display; the X server queues what it sends.
void xdotool(LayoutRun& run, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = "xdotool";
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, &error) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    run.failures.push_back("xdotool failed: " + std::string(error ? error->message : "status"));
    g_clear_error(&error);
  }
}

// A real mouse click at the centre of the page element `selector`.
void click(LayoutRun& run, const std::string& selector) {
  const std::string at = evaluate(run, fmt::format(R"js(
const box = document.querySelector({}).getBoundingClientRect();
return Math.round(box.left + Math.min(box.width / 2, 60)) + ' ' + Math.round(box.top + Math.min(box.height / 2, 60));
)js", "'" + selector + "'"));
  int x = 0, y = 0;
  if (std::sscanf(at.c_str(), "%d %d", &x, &y) != 2) {
    run.failures.push_back("no element " + selector + ": " + at);
    return;
  }
  gint left = 0, top = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(run.view)), &left, &top);
  xdotool(run, {"mousemove", "--sync", std::to_string(left + x), std::to_string(top + y),
                "click", "1"});
}

void resize(LayoutRun& run, int width, int height) {
  gtk_window_resize(run.window, width, height);
  const std::string shown = evaluate(run, fmt::format(R"js(
while (innerWidth !== {0} || innerHeight !== {1}) await new Promise((r) => setTimeout(r, 20));
return innerWidth + 'x' + innerHeight;
)js", width, height));
  EXPECT_EQ(shown, fmt::format("{}x{}", width, height));
}

// Resolves once the page shows the fake version, and every card with its picture loaded.
constexpr const char* kShown = R"js(
for (;;) {
  const cards = document.querySelectorAll('.news-card');
  if (document.getElementById('version').textContent === 'Launcher 2.1.0' &&
      !document.getElementById('refresh').disabled && cards.length === count &&
      [...document.images].every((image) => image.complete)) {
    return 'shown';
  }
  await new Promise((resolve) => setTimeout(resolve, 20));
}
)js";

// Where the brand ends and the sidebar ends.
constexpr const char* kBrand = R"js(
const brand = document.querySelector('.brand');
const right = Math.max(...[...brand.querySelectorAll('span')].map((n) => n.getBoundingClientRect().right),
                       brand.getBoundingClientRect().left + brand.scrollWidth);
return JSON.stringify({ brand: Math.ceil(right), sidebar: document.querySelector('.sidebar').getBoundingClientRect().right });
)js";

// The focused element of the open reader and whether it shows the focus ring.
constexpr const char* kReaderFocus = R"js(
const dialog = document.getElementById('article-dialog');
while (!dialog.open) await new Promise((r) => setTimeout(r, 20));
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const focused = document.activeElement;
const style = getComputedStyle(focused);
return (focused.id || focused.tagName) + ' ' + style.outlineStyle + ' ' + focused.matches(':focus-visible');
)js";

constexpr const char* kReaderClosed = R"js(
const dialog = document.getElementById('article-dialog');
while (dialog.open) await new Promise((r) => setTimeout(r, 20));
return 'closed';
)js";

// Every card's texts inside the card, and the featured picture's share of the card.
constexpr const char* kLongWords = R"js(
const inside = [...document.querySelectorAll('.news-card')].every((card) => {
  const box = card.getBoundingClientRect();
  return [...card.querySelectorAll('.news-content > *')].every((node) => {
    const r = node.getBoundingClientRect();
    return r.right <= box.right + 0.5 && node.scrollWidth <= node.clientWidth;
  });
});
const featured = document.querySelector('.featured');
const share = featured.querySelector('.news-picture').getBoundingClientRect().width /
              (featured.getBoundingClientRect().width - 2);
return JSON.stringify({ inside, share: Math.round(share * 100) / 100 });
)js";

void show_news(LayoutRun& run, const std::vector<std::string>& articles) {
  run.news = news_json(articles);
  evaluate(run, "document.getElementById('refresh').click(); return '';");
  EXPECT_EQ(evaluate(run, fmt::format("const count = {};\n{}", articles.size(), kShown)), "shown");
}

void steps(LayoutRun& run) {
  const std::vector<std::string> ordinary = {
      article_json("a1", "Ouverture du parcours", "assets/news-course.svg"),
      article_json("a2", "Tournoi du club", "assets/news-community.svg"),
      article_json("a3", "Nouveaux horaires", "assets/news-course.svg")};
  const std::vector<std::string> long_titles = {
      article_json("l1", kLongTitle, "assets/news-course.svg"),
      article_json("l2", kLongTitle, "assets/news-community.svg")};
  EXPECT_EQ(evaluate(run, fmt::format("const count = 3;\n{}", kShown)), "shown");
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{960, 650}}) {
    const std::string size = fmt::format("{}x{}", width, height);
    SCOPED_TRACE(size);
    resize(run, width, height);
    show_news(run, ordinary);
    const std::string brand = evaluate(run, kBrand);
    int brand_right = 0, sidebar_right = 0;
    ASSERT_EQ(std::sscanf(brand.c_str(), R"({"brand":%d,"sidebar":%d)", &brand_right,
                          &sidebar_right),
              2)
        << brand;
    EXPECT_EQ(sidebar_right, 216);
    EXPECT_LE(brand_right, sidebar_right) << brand;
    screenshot(run, "news-" + size);

    // Opened with the mouse: the close button has the focus, without the ring.
    click(run, ".news-card");
    EXPECT_EQ(evaluate(run, kReaderFocus), "close-article none false");
    screenshot(run, "reader-" + size);
    click(run, "#close-article");
    EXPECT_EQ(evaluate(run, kReaderClosed), "closed");

    // Opened from the keyboard: the ring shows.
    evaluate(run, "document.querySelector('.news-card').focus(); return '';");
    xdotool(run, {"key", "--clearmodifiers", "Return"});
    EXPECT_EQ(evaluate(run, kReaderFocus), "close-article solid true");
    xdotool(run, {"key", "--clearmodifiers", "Escape"});
    EXPECT_EQ(evaluate(run, kReaderClosed), "closed");

    show_news(run, long_titles);
    EXPECT_EQ(evaluate(run, kLongWords), R"({"inside":true,"share":0.53})");
    screenshot(run, "long-title-" + size);
  }
}

TEST(PageWindowLayout, BrandLongWordsAndFocusRingInTheRealWindow) {
  LayoutRun run;
  run.news = news_json({article_json("a1", "Ouverture du parcours", "assets/news-course.svg"),
                        article_json("a2", "Tournoi du club", "assets/news-community.svg"),
                        article_json("a3", "Nouveaux horaires", "assets/news-course.svg")});
  AppBuilder builder;
  builder
      .invoke_handler([&run](Invoke call) {
        call.responder.resolve(testing::idle_answer(call.command, run.news));
      })
      .setup([&run](const AppHandle& app) {
        run.app = std::make_shared<AppHandle>(app);
        run.window = testing::find_page_window();
        ASSERT_NE(run.window, nullptr);
        run.view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(run.window)));
        g_signal_connect(run.view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event != WEBKIT_LOAD_FINISHED) return;
                           g_idle_add_once(
                               [](gpointer data) {
                                 auto* run = static_cast<LayoutRun*>(data);
                                 steps(*run);
                                 run->app->exit(kDone);
                               },
                               data);
                         }),
                         &run);
      });
  auto app = builder.build(main::build_shell_config(main::embedded_web_assets()));
  ASSERT_TRUE(app.has_value()) << app.error();
  EXPECT_EQ(app->run(), kDone);
  EXPECT_THAT(run.failures, ::testing::IsEmpty());
}

}  // namespace
}  // namespace tarnwhistle::shell
