// The page's layout in the real window (WebKitGTK under a virtual display), at the window's
// configured and minimum sizes: the brand stands inside the sidebar, a long word wraps inside its
// card, a long path in the launcher's messages wraps inside its box and a message too long for its
// box scrolls there, leaving the game panel's buttons in the window, the reader opened or closed
// with the mouse leaves no focus ring while the keyboard keeps it, and a card's keyboard ring
// shows whole inside the scrolling news section (read from the screen's pixels). Clicks and keys
// come from outside through the X server (xdotool), as a person's would. Screenshots of the news
// list, an open article, a card after the reader's close, a long-title card and the long
// messages are saved into the build folder.
//
// The steps run in order from one idle callback, each waiting in a nested main loop for what it
// asked of the web view; every wait has a generous bound that only turns a hang into a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

std::string news_json(const std::vector<std::string>& articles,
                      std::string_view message = "Actualités mises à jour.") {
  std::string list;
  for (const auto& article : articles) list += (list.empty() ? "" : ",") + article;
  return fmt::format(R"({{"source":"remote","status":"ready","fetchedAt":1791374400,)"
                     R"("message":"{}","articles":[{}]}})",
                     message, list);
}

// `text` as the content of a JSON string: the messages below hold no other character to escape.
std::string json_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A Windows path of `length` characters without a space.
std::string path_of(std::size_t length) {
  std::string path = R"(C:\Users\joueur\AppData\Local\Tarnwhistle\)";
  while (path.size() < length) path += R"(parcours-des-collines\)";
  path.resize(length);
  return path;
}

// `unit` repeated up to `size` bytes.
std::string repeated(std::string_view unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

// A long message from the launcher, sent as the game message and the news notice at once.
struct LongMessage {
  const char* name;  // of its screenshots
  std::string text;
  bool scrolls;  // too long for its box: it scrolls inside it
};

std::vector<LongMessage> long_messages() {
  const std::string refusal = "Impossible d’écrire ";
  return {
      // A refusal naming a file: 130 characters without a space, which wrap.
      {"long-path",
       refusal + R"(C:\Users\joueur\AppData\Local\Tarnwhistle\versions\2026.10.07\contenu\parcours)"
                 R"(\textures\terrain\normales\parcours-des-collines.pak)",
       false},
      {"long-path-4096", refusal + path_of(4096), true},
      {"long-word-1mb", repeated("x", std::size_t{1} << 20), true},
      {"long-words-1mb", repeated("Le parcours des collines ouvre ses portes. ", std::size_t{1} << 20),
       true},
  };
}

struct LayoutRun {
  std::shared_ptr<AppHandle> app;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string news;      // what the fake dispatcher answers to both news commands
  std::string launcher;  // its game snapshot; empty: the idle one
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

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// What the window shows now, as an image in the page's pixels (the virtual display's scale is 1).
Surface picture(LayoutRun& run) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } shot;
  webkit_web_view_get_snapshot(
      run.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* shot = static_cast<Shot*>(data);
        shot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        shot->done = true;
      },
      &shot);
  wait_until([&shot] { return shot.done; });
  if (shot.surface == nullptr) run.failures.push_back("no snapshot of the window");
  return Surface(shot.surface, &cairo_surface_destroy);
}

// Whether the pixel at (x, y) has the focus ring's colour, #cb8a34.
bool ring_colour(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface)) {
    return false;
  }
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  const unsigned char* pixel = row + 4 * x;  // ARGB32 in native order: B, G, R, A here
  return std::abs(pixel[2] - 0xcb) <= 12 && std::abs(pixel[1] - 0x8a) <= 12 &&
         std::abs(pixel[0] - 0x34) <= 12;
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

// Once the reader is closed: the focused element and whether it shows the focus ring.
constexpr const char* kClosedFocus = R"js(
const dialog = document.getElementById('article-dialog');
while (dialog.open) await new Promise((r) => setTimeout(r, 20));
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const focused = document.activeElement;
const style = getComputedStyle(focused);
return focused.className + ' ' + style.outlineStyle + ' ' + focused.matches(':focus-visible');
)js";

// Whether a long message (known by its `head` and `tail`) stays inside the notice and the game
// message, scrolling there when `scrolls`, and every button of the header and the game panel stays
// whole inside the window.
constexpr const char* kLongMessage = R"js(
const status = document.getElementById('status');
const reason = document.getElementById('actions-reason');
const holds = (node) => node.textContent.startsWith(head) && node.textContent.includes(tail);
while (!holds(status) || !holds(reason)) await new Promise((r) => setTimeout(r, 20));
const faults = [];
for (const node of [status, reason]) {
  if (node.scrollWidth > node.clientWidth) faults.push(`#${node.id} holds ${node.scrollWidth}px in ${node.clientWidth}px`);
  if (scrolls) {
    node.scrollTop = node.scrollHeight;
    if (node.scrollTop === 0 || node.scrollTop + node.clientHeight < node.scrollHeight - 1) {
      faults.push(`#${node.id} does not scroll to its end: ${node.scrollTop} of ${node.scrollHeight}px`);
    }
    node.scrollTop = 0;
  }
}
const inside = (name, node) => {
  const box = node.getBoundingClientRect();
  if (box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight) {
    faults.push(`${name} spans ${box.left}..${box.right} x ${box.top}..${box.bottom}`);
  }
};
const buttons = [document.getElementById('refresh'), ...document.querySelectorAll('.play-panel button')];
for (const node of buttons.filter((node) => node.getClientRects().length > 0)) inside(`#${node.id}`, node);
inside('the game panel', document.querySelector('.play-panel'));
if (document.documentElement.scrollWidth > innerWidth) faults.push(`page ${document.documentElement.scrollWidth}px wide`);
return faults.join('; ') || 'inside';
)js";

// Once the key sent before has moved the focus to the element with id `box` (or a generous bound
// has passed): the focused element's id.
constexpr const char* kFocusedBox = R"js(
for (let wait = 0; wait < 500 && document.activeElement.id !== box; wait += 1) {
  await new Promise((r) => setTimeout(r, 20));
}
return document.activeElement.id;
)js";

// Once the element with id `box` has scrolled to its end (or a generous bound has passed): 'end',
// or how far it scrolled.
constexpr const char* kScrolledToEnd = R"js(
const node = document.getElementById(box);
const atEnd = () => node.scrollTop > 0 && node.scrollTop + node.clientHeight >= node.scrollHeight - 1;
for (let wait = 0; wait < 500 && !atEnd(); wait += 1) await new Promise((r) => setTimeout(r, 20));
return atEnd() ? 'end' : `${node.scrollTop} of ${node.scrollHeight}px`;
)js";

// The focused card scrolled to one end of the news section ('start' or 'end'), and where the
// middle line of each side of its ring lies: the ring is 3px wide, 5px outside the card. Along
// each side the line runs within the section's view, away from the rounded corners. The web view
// scrolls a focused card into view smoothly: the section is scrolled once that has ended.
constexpr const char* kRingLines = R"js(
const section = document.getElementById('news-section');
const settled = async () => {
  for (let still = 0, last = -1; still < 5; ) {
    await new Promise((r) => requestAnimationFrame(r));
    still = section.scrollTop === last ? still + 1 : 0;
    last = section.scrollTop;
  }
};
await settled();
section.scrollTop = end === 'start' ? 0 : section.scrollHeight;
await settled();
const card = document.activeElement;
if (!card.classList.contains('news-card') || !card.matches(':focus-visible')) return 'no keyboard focus on a card';
const box = card.getBoundingClientRect();
const view = section.getBoundingClientRect();
const top = Math.max(box.top, view.top) + 24, bottom = Math.min(box.bottom, view.bottom) - 24;
const left = box.left + 24, right = box.right - 24;
const lines = {
  left: [Math.floor(box.left - 6.5), top, Math.floor(box.left - 6.5), bottom],
  right: [Math.floor(box.right + 6.5), top, Math.floor(box.right + 6.5), bottom],
  top: [left, Math.floor(box.top - 6.5), right, Math.floor(box.top - 6.5)],
  bottom: [left, Math.floor(box.bottom + 6.5), right, Math.floor(box.bottom + 6.5)],
};
return (end === 'start' ? ['left', 'top', 'right'] : ['left', 'right', 'bottom'])
    .map((side) => side + ' ' + lines[side].map(Math.round).join(' ')).join('\n');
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

// Moves the pointer off the page's cards, so that none is lifted by its hover look.
void pointer_away(LayoutRun& run) {
  gint left = 0, top = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(run.view)), &left, &top);
  xdotool(run, {"mousemove", "--sync", std::to_string(left + 10), std::to_string(top + 10)});
}

// The sides of the focused card's ring at one end of the news section whose middle line is not
// in the ring's colour over most of its length, as "side at end".
std::vector<std::string> hidden_ring_sides(LayoutRun& run, const std::string& end) {
  const std::string lines = evaluate(run, fmt::format("const end = '{}';\n{}", end, kRingLines));
  const Surface shown = picture(run);
  std::vector<std::string> hidden;
  if (!shown) return {"no snapshot"};
  char side[16] = {};
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0, used = 0;
  const char* at = lines.c_str();
  int sides = 0;
  while (std::sscanf(at, "%15s %d %d %d %d%n", side, &x0, &y0, &x1, &y1, &used) == 5) {
    at += used;
    ++sides;
    int total = 0, coloured = 0;
    for (int x = x0, y = y0; x <= x1 && y <= y1; x0 == x1 ? ++y : ++x) {
      ++total;
      if (ring_colour(shown.get(), x, y)) ++coloured;
    }
    if (total < 10 || coloured * 10 < total * 9) {
      hidden.push_back(fmt::format("{} at {} ({} of {} pixels)", side, end, coloured, total));
    }
  }
  if (sides != 3) hidden.push_back(end + ": " + lines);
  return hidden;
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
    // Closed with the mouse: the card has the focus back, without the ring.
    click(run, "#close-article");
    EXPECT_EQ(evaluate(run, kClosedFocus), "news-card featured none false");
    screenshot(run, "card-after-close-" + size);

    // Opened from the keyboard: the ring shows; a click on the close button leaves none, a
    // keyboard close keeps it on the card.
    struct Close {
      const char* how;
      std::vector<std::string> keys;  // none: a click on the close button
      const char* focus;
    };
    for (const Close& close : {Close{"click", {}, "news-card featured none false"},
                               Close{"Escape", {"Escape"}, "news-card featured solid true"},
                               Close{"Return on the close button", {"Return"},
                                     "news-card featured solid true"}}) {
      SCOPED_TRACE(close.how);
      evaluate(run, "document.querySelector('.news-card').focus(); return '';");
      xdotool(run, {"key", "--clearmodifiers", "Return"});
      EXPECT_EQ(evaluate(run, kReaderFocus), "close-article solid true");
      if (close.keys.empty()) {
        click(run, "#close-article");
      } else {
        std::vector<std::string> args = {"key", "--clearmodifiers"};
        args.insert(args.end(), close.keys.begin(), close.keys.end());
        xdotool(run, args);
      }
      EXPECT_EQ(evaluate(run, kClosedFocus), close.focus);
    }

    // A card focused from the keyboard shows its whole ring: the first card at the start of the
    // news section, the last at its end.
    pointer_away(run);
    evaluate(run, "document.getElementById('news-section').focus(); return '';");
    xdotool(run, {"key", "--clearmodifiers", "Tab"});
    std::vector<std::string> hidden = hidden_ring_sides(run, "start");
    screenshot(run, "focus-ring-" + size);
    xdotool(run, {"key", "--clearmodifiers", "Tab", "Tab"});
    const std::vector<std::string> at_end = hidden_ring_sides(run, "end");
    hidden.insert(hidden.end(), at_end.begin(), at_end.end());
    EXPECT_THAT(hidden, ::testing::IsEmpty());
    evaluate(run, "document.getElementById('news-section').scrollTop = 0; return '';");

    // A long message in the game's message and in the news notice wraps inside its box, and
    // scrolls there when longer than the box: the game panel's buttons stay in the window.
    for (const LongMessage& message : long_messages()) {
      SCOPED_TRACE(message.name);
      const std::string text = json_text(message.text);
      run.launcher = testing::idle_answer("get_launcher_snapshot", "");
      const std::string idle_message = "Aucune opération en cours.";
      run.launcher.replace(run.launcher.find(idle_message), idle_message.size(), text);
      run.news = news_json(ordinary, text);
      evaluate(run, "document.getElementById('refresh').click(); return '';");
      EXPECT_EQ(evaluate(run, fmt::format("const head = \"{}\", tail = \"{}\", scrolls = {};\n{}",
                                          json_text(message.text.substr(0, 40)),
                                          json_text(message.text.substr(message.text.size() - 40)),
                                          message.scrolls, kLongMessage)),
                "inside");
      screenshot(run, fmt::format("{}-{}", message.name, size));
      if (!message.scrolls) continue;
      // The keyboard reaches each box, the next stop after the element before it, and scrolls it
      // to its end.
      for (const auto& [before, box] : {std::pair{"#refresh", "status"},
                                        std::pair{".news-card:last-child", "actions-reason"}}) {
        evaluate(run, fmt::format("document.getElementById('{}').scrollTop = 0;\n"
                                  "document.querySelector('{}').focus(); return '';",
                                  box, before));
        xdotool(run, {"key", "--clearmodifiers", "Tab"});
        EXPECT_EQ(evaluate(run, fmt::format("const box = '{}';\n{}", box, kFocusedBox)), box);
        xdotool(run, {"key", "--clearmodifiers", "End"});
        EXPECT_EQ(evaluate(run, fmt::format("const box = '{}';\n{}", box, kScrolledToEnd)), "end")
            << box;
      }
      // Focusing the last card scrolled the news section: the later clicks aim at its first card.
      evaluate(run, "document.getElementById('news-section').scrollTop = 0; return '';");
    }
    run.launcher.clear();

    show_news(run, long_titles);
    EXPECT_EQ(evaluate(run, kLongWords), R"({"inside":true,"share":0.53})");
    screenshot(run, "long-title-" + size);
  }
}

TEST(PageWindowLayout, BrandLongWordsLongPathsAndFocusRingsInTheRealWindow) {
  LayoutRun run;
  run.news = news_json({article_json("a1", "Ouverture du parcours", "assets/news-course.svg"),
                        article_json("a2", "Tournoi du club", "assets/news-community.svg"),
                        article_json("a3", "Nouveaux horaires", "assets/news-course.svg")});
  AppBuilder builder;
  builder
      .invoke_handler([&run](Invoke call) {
        call.responder.resolve(call.command == "get_launcher_snapshot" && !run.launcher.empty()
                                   ? run.launcher
                                   : testing::idle_answer(call.command, run.news));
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
