// The page's layout in its width ranges: measured facts, not pixels. Screenshots of each state are
// saved into the build folder for review.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  article,
  launchBrowser,
  launcherSnapshot,
  newsSnapshot,
  openPage,
  screenshot,
  updateSnapshot,
} from "./support/browser.mjs";

let session;
before(async () => {
  session = await launchBrowser();
});
after(async () => {
  await session.close();
});

const manyArticles = Array.from({ length: 9 }, (_, index) =>
  article({ id: `a${index}`, title: `Actualité ${index}`, image: index % 2 ? "assets/news-community.svg" : "assets/news-course.svg" }),
);

async function layoutPage(viewport, { articles = manyArticles, game = {}, news = {}, reducedMotion } = {}) {
  const opened = await openPage(session, { viewport, reducedMotion });
  const { bridge, page } = opened;
  bridge.answerAlways("get_launcher_snapshot", launcherSnapshot({ game }));
  bridge.answerAlways("get_launcher_update_snapshot", updateSnapshot());
  bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
  bridge.answerAlways("get_news_snapshot", newsSnapshot({ ...news, articles }));
  bridge.answerAlways("refresh_news", newsSnapshot({ ...news, articles }));
  await page.waitForFunction(() => !document.getElementById("refresh").disabled);
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  return opened;
}

function measure(page) {
  return page.evaluate(() => {
    const rect = (selector) => document.querySelector(selector).getBoundingClientRect();
    const box = (selector) => {
      const { width, height, bottom } = rect(selector);
      return { width: Math.round(width * 10) / 10, height: Math.round(height * 10) / 10, bottom };
    };
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    const scrolls = (selector) => {
      const node = document.querySelector(selector);
      return node.scrollHeight > node.clientHeight && ["auto", "scroll"].includes(getComputedStyle(node).overflowY);
    };
    const panel = style(".play-panel");
    return {
      sidebarWidth: box(".sidebar").width,
      sidebarHeight: box(".sidebar").height,
      sidebarPosition: style(".sidebar").position,
      captionShown: style(".sidebar-caption").display !== "none",
      versionShown: style(".sidebar-bottom").display !== "none",
      refreshLabelShown: style("#refresh span").display !== "none",
      navGlyphShown: style("#home-button span").display !== "none",
      newsScrolls: scrolls("#news-section"),
      pageScrolls: document.documentElement.scrollHeight > window.innerHeight,
      panelBottom: box(".play-panel").bottom,
      panelDirection: panel.flexDirection,
      panelPadding: panel.padding,
      panelMarginTop: panel.marginTop,
      actionsMinWidth: style(".actions").minWidth,
      panelTitle: style(".play-panel h2").fontSize,
      columns: style("#news-list").gridTemplateColumns.split(" ").length,
      featuredPicture: box(".featured .news-picture").height,
    };
  });
}

const ranges = [
  {
    viewport: { width: 1280, height: 800 },
    expect: { sidebarWidth: 216, sidebarHeight: 800, sidebarPosition: "sticky", captionShown: true, versionShown: true, refreshLabelShown: true, navGlyphShown: true, newsScrolls: true, pageScrolls: false, panelDirection: "row", panelPadding: "18px 28px", panelMarginTop: "20px", actionsMinWidth: "220px", panelTitle: "26px", columns: 2 },
    dialog: { width: 720, frame: 416 },
  },
  {
    viewport: { width: 960, height: 650 },
    expect: { sidebarWidth: 216, sidebarHeight: 650, sidebarPosition: "sticky", captionShown: true, versionShown: true, refreshLabelShown: true, navGlyphShown: true, newsScrolls: true, pageScrolls: false, panelDirection: "row", panelPadding: "18px 28px", panelMarginTop: "20px", actionsMinWidth: "220px", panelTitle: "26px", columns: 2 },
    dialog: { width: 720, frame: 338 },
  },
  {
    viewport: { width: 900, height: 700 },
    expect: { sidebarWidth: 175, sidebarHeight: 700, sidebarPosition: "sticky", captionShown: true, versionShown: true, refreshLabelShown: true, navGlyphShown: true, newsScrolls: true, pageScrolls: false, panelDirection: "row", panelPadding: "18px", panelMarginTop: "20px", actionsMinWidth: "180px", panelTitle: "23px", columns: 2, featuredPicture: 240 },
    dialog: { width: 720, frame: 364 },
  },
  {
    viewport: { width: 651, height: 700 },
    expect: { sidebarWidth: 175, sidebarHeight: 700, sidebarPosition: "sticky", captionShown: true, versionShown: true, refreshLabelShown: true, navGlyphShown: true, newsScrolls: true, pageScrolls: false, panelDirection: "row", panelPadding: "18px", panelMarginTop: "20px", actionsMinWidth: "180px", panelTitle: "23px", columns: 2, featuredPicture: 240 },
    dialog: { width: 585.9, frame: 364 },
  },
  {
    viewport: { width: 650, height: 900 },
    expect: { sidebarWidth: 650, sidebarPosition: "static", captionShown: false, versionShown: false, refreshLabelShown: false, navGlyphShown: false, newsScrolls: false, pageScrolls: true, panelDirection: "column", panelPadding: "18px 28px", panelMarginTop: "27px", actionsMinWidth: "220px", panelTitle: "26px", columns: 1, featuredPicture: 210 },
    dialog: { width: 585, frame: 430 },
  },
];

describe("width ranges", () => {
  for (const range of ranges) {
    const { width, height } = range.viewport;
    test(`${width}x${height}: sidebar, scrolling, game panel and reader`, async () => {
      const { page, close } = await layoutPage(range.viewport);
      try {
        const facts = await measure(page);
        const picked = Object.fromEntries(Object.keys(range.expect).map((key) => [key, facts[key]]));
        assert.deepEqual(picked, range.expect);
        if (!range.expect.pageScrolls) assert.ok(facts.panelBottom <= height, `panel bottom ${facts.panelBottom}`);
        await screenshot(page, `news-${width}x${height}`);
        await page.click("#configuration-button");
        const configuration = await page.evaluate(() => ({
          bottom: document.querySelector(".play-panel").getBoundingClientRect().bottom,
          padding: getComputedStyle(document.getElementById("configuration")).padding,
          minHeight: getComputedStyle(document.getElementById("configuration")).minHeight,
          overflow: getComputedStyle(document.getElementById("configuration")).overflowY,
        }));
        if (width > 650) {
          assert.ok(configuration.bottom <= height, `panel bottom ${configuration.bottom}`);
          assert.deepEqual([configuration.padding, configuration.minHeight, configuration.overflow], ["25px", "0px", "auto"]);
        } else {
          assert.deepEqual([configuration.padding, configuration.minHeight, configuration.overflow], ["30px", "350px", "visible"]);
        }
        await screenshot(page, `configuration-${width}x${height}`);
        await page.click("#home-button");
        await page.click(".news-card");
        const dialog = await page.evaluate(() => ({
          width: document.getElementById("article-dialog").getBoundingClientRect().width,
          frameHeight: document.getElementById("article-body").getBoundingClientRect().height,
        }));
        assert.ok(Math.abs(dialog.width - range.dialog.width) < 1, `dialog width ${dialog.width}`);
        assert.ok(Math.abs(dialog.frameHeight - range.dialog.frame) < 1, `frame height ${dialog.frameHeight}`);
        await page.frameLocator("#article-body").locator("strong").waitFor();
        await screenshot(page, `reader-${width}x${height}`);
      } finally {
        await close();
      }
    });
  }

  const minimum = [
    ["no articles", []],
    ["one article", manyArticles.slice(0, 1)],
    ["twenty articles", Array.from({ length: 20 }, (_, i) => article({ id: `n${i}` }))],
  ];
  for (const [name, articles] of minimum) {
    test(`at 960x650 the game panel stays whole on screen with ${name}`, async () => {
      const { page, close } = await layoutPage({ width: 960, height: 650 }, { articles, game: { busy: true, canCancel: true, stage: "archive", downloaded: 1, total: 2 } });
      try {
        const facts = await page.evaluate(() => {
          const panel = document.querySelector(".play-panel").getBoundingClientRect();
          const launch = document.getElementById("launch").getBoundingClientRect();
          return { bottom: panel.bottom, launchBottom: launch.bottom, scrollY: window.scrollY, pageHeight: document.documentElement.scrollHeight };
        });
        assert.ok(facts.bottom <= 650, `panel bottom ${facts.bottom}`);
        assert.ok(facts.launchBottom <= 650);
        assert.equal(facts.pageHeight, 650);
        if (articles.length === 0) assert.equal(await page.isVisible("#empty"), true);
      } finally {
        await close();
      }
    });
  }
});

describe("brand", () => {
  // The window is never smaller than 960 x 650: there the brand stands inside the sidebar. The
  // narrower ranges (a browser) keep it clear of the title or of the navigation.
  const sizes = [
    [{ width: 960, height: 650 }, "sidebar"],
    [{ width: 1280, height: 800 }, "sidebar"],
    [{ width: 1920, height: 1080 }, "sidebar"],
    [{ width: 900, height: 700 }, "title"],
    [{ width: 800, height: 650 }, "title"],
    [{ width: 651, height: 700 }, "title"],
    [{ width: 650, height: 900 }, "navigation"],
  ];
  for (const [viewport, limit] of sizes) {
    test(`${viewport.width}x${viewport.height}: the brand ends before the ${limit}`, async () => {
      const { page, close } = await layoutPage(viewport, { articles: manyArticles.slice(0, 1) });
      try {
        const facts = await page.evaluate(() => {
          const box = (selector) => document.querySelector(selector).getBoundingClientRect();
          // The right edge of the widest of the brand's boxes, overflow included.
          const brand = document.querySelector(".brand");
          return {
            brand: Math.max(...[...brand.querySelectorAll("span")].map((node) => node.getBoundingClientRect().right), box(".brand").left + brand.scrollWidth),
            sidebar: box(".sidebar").right,
            title: box("h1").left,
            navigation: box("nav").left,
          };
        });
        assert.ok(facts.brand <= facts[limit], `brand ends at ${facts.brand}, the ${limit} at ${facts[limit]}`);
      } finally {
        await close();
      }
    });
  }
});

describe("long words", () => {
  // A 160-character title without a space, a summary and a category with one long word each.
  const word = "Championnat".repeat(15).slice(0, 160);
  const long = (id, image) => article({ id, title: word, summary: `Résumé ${word.toLowerCase()} fin.`, category: word.slice(0, 60), image });
  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 650 }, { width: 900, height: 700 }, { width: 650, height: 900 }]) {
    test(`${viewport.width}x${viewport.height}: they wrap inside their column; the picture keeps its share`, async () => {
      const articles = [long("l1", "assets/news-course.svg"), long("l2", "assets/news-community.svg"), article({ id: "l3" })];
      const { page, close } = await layoutPage(viewport, { articles });
      try {
        const facts = await page.evaluate(() => {
          const inside = (node, box) => {
            const r = node.getBoundingClientRect();
            return r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && node.scrollWidth <= node.clientWidth;
          };
          return [...document.querySelectorAll(".news-card")].map((card) => {
            const box = card.getBoundingClientRect();
            const picture = card.querySelector(".news-picture").getBoundingClientRect();
            const texts = [...card.querySelectorAll(".news-content > *, .category")];
            return { card: box.width, picture: picture.width, pictureHeight: picture.height, inside: texts.every((node) => inside(node, box)) };
          });
        });
        const [featured, second] = facts;
        const twoColumns = viewport.width > 900;
        const share = twoColumns ? 1.15 / 2.15 : 1;
        assert.ok(Math.abs(featured.picture - (featured.card - 2) * share) < 2, `featured picture ${featured.picture} of ${featured.card}`);
        assert.ok(featured.pictureHeight >= 160, `featured picture height ${featured.pictureHeight}`);
        assert.ok(Math.abs(second.picture - (second.card - 2)) < 1, `picture ${second.picture} of ${second.card}`);
        assert.deepEqual(facts.map((card) => card.inside), [true, true, true]);
        await screenshot(page, `long-title-${viewport.width}x${viewport.height}`);
        await page.click(".news-card");
        const title = await page.evaluate(() => {
          const node = document.getElementById("article-title");
          const dialog = document.getElementById("article-dialog").getBoundingClientRect();
          const close = document.getElementById("close-article").getBoundingClientRect();
          const category = document.getElementById("article-category").getBoundingClientRect();
          return {
            fits: node.scrollWidth <= node.clientWidth,
            right: node.getBoundingClientRect().right <= dialog.right,
            close: [close.width, close.right <= dialog.right, category.right <= close.left],
          };
        });
        assert.deepEqual(title, { fits: true, right: true, close: [34, true, true] });
      } finally {
        await close();
      }
    });
  }
});

describe("long words from the launcher's answers", () => {
  // A refusal that names a file: 130 characters without a space (the break after its only hyphen
  // still leaves a 113-character word), sent as every text the page shows from an answer.
  const path =
    "C:\\Users\\joueur\\AppData\\Local\\Tarnwhistle\\versions\\2026.10.07\\contenu\\parcours\\textures\\terrain\\normales\\parcours-des-collines.pak";
  const message = `Impossible d’écrire ${path}`;
  const launcher = launcherSnapshot({
    appVersion: path,
    configuration: { state: "production", message },
    game: { message, installedVersion: path, availableVersion: path },
  });
  const update = updateSnapshot({ message, installedVersion: path, availableVersion: path });
  const news = newsSnapshot({ message, articles: manyArticles.slice(0, 3) });

  // Every displayed answer text against the box that holds it; the boxes and the buttons against
  // the window.
  const boxes = {
    ".sidebar": ["#version"],
    "#status": ["#status"],
    ".play-panel": ["#actions-reason", ".play-panel .game-versions", "#game-stage", "#play-reason"],
    ".configuration": ["#configuration-message", "#distribution-state", "#update-message", ".launcher-update .game-versions"],
  };
  const measureTexts = () =>
    page.evaluate((groups) => {
      const shown = (node) => node.getClientRects().length > 0;
      const faults = [];
      for (const [boxSelector, selectors] of Object.entries(groups)) {
        const box = document.querySelector(boxSelector);
        if (!shown(box)) continue;
        const outer = box.getBoundingClientRect();
        if (outer.right > innerWidth) faults.push(`${boxSelector} ends at ${outer.right} in a window ${innerWidth} wide`);
        for (const selector of selectors) {
          const node = document.querySelector(selector);
          const r = node.getBoundingClientRect();
          if (r.left < outer.left - 0.5 || r.right > outer.right + 0.5) faults.push(`${selector} spans ${r.left}..${r.right} in ${boxSelector} ${outer.left}..${outer.right}`);
          if (node.scrollWidth > node.clientWidth) faults.push(`${selector} holds ${node.scrollWidth}px in ${node.clientWidth}px`);
        }
      }
      for (const id of ["refresh", "install", "verify", "repair", "launch"]) {
        const r = document.getElementById(id).getBoundingClientRect();
        if (r.left < 0 || r.right > innerWidth) faults.push(`#${id} spans ${r.left}..${r.right} in a window ${innerWidth} wide`);
      }
      if (document.documentElement.scrollWidth > innerWidth) faults.push(`the page is ${document.documentElement.scrollWidth}px wide`);
      return { faults, panelBottom: document.querySelector(".play-panel").getBoundingClientRect().bottom };
    }, boxes);
  let page;

  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 650 }, { width: 900, height: 700 }, { width: 800, height: 650 }, { width: 651, height: 700 }, { width: 650, height: 900 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    test(`${size}: a 130-character path wraps inside the notice, the game panel, the configuration and the sidebar`, async () => {
      const opened = await openPage(session, { viewport });
      page = opened.page;
      const { bridge, close } = opened;
      try {
        bridge.answerAlways("get_launcher_snapshot", launcher);
        bridge.answerAlways("get_launcher_update_snapshot", update);
        bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
        bridge.answerAlways("get_news_snapshot", news);
        bridge.answerAlways("refresh_news", news);
        await page.waitForFunction(() => !document.getElementById("refresh").disabled);
        await page.waitForFunction(() => [...document.images].every((img) => img.complete));
        const newsView = await measureTexts();
        await screenshot(page, `long-path-${size}`);
        await page.click("#configuration-button");
        const configurationView = await measureTexts();
        await screenshot(page, `long-path-configuration-${size}`);
        assert.deepEqual([newsView.faults, configurationView.faults], [[], []]);
        // The window is never smaller than 960 x 650; in a narrower browser the wrapped lines may
        // make the panel taller than the view.
        if (viewport.width >= 960) {
          assert.ok(newsView.panelBottom <= viewport.height, `panel bottom ${newsView.panelBottom}`);
          assert.ok(configurationView.panelBottom <= viewport.height, `panel bottom ${configurationView.panelBottom}`);
        }
      } finally {
        await close();
      }
    });
  }
});

describe("messages taller than their room", () => {
  // A refusal naming a 4 096-character path, and two messages of 1 MB: one word, and ordinary
  // words. Each is the game message and the news notice at once, while the game is busy (the
  // cancel button and the progress bar shown): the tallest game panel.
  const pathOf = (length) => {
    const start = "C:\\Users\\joueur\\AppData\\Local\\Tarnwhistle\\";
    return (start + "parcours-des-collines\\".repeat(Math.ceil(length / 22))).slice(0, length);
  };
  const messages = [
    ["path-4096", "a 4 096-character path", `Impossible d’écrire ${pathOf(4096)}`],
    ["word-1mb", "1 MB without a space", "x".repeat(1 << 20)],
    ["words-1mb", "1 MB of ordinary words", "Le parcours des collines ouvre ses portes. ".repeat(Math.ceil((1 << 20) / 43)).slice(0, 1 << 20)],
  ];
  const game = { busy: true, canCancel: true, stage: "archive", downloaded: 1, total: 2 };

  // The panel's buttons and the two message boxes against the window; each box scrolls and holds
  // the whole message, in the news view and in the configuration view.
  const facts = (page) =>
    page.evaluate(() => {
      const faults = [];
      const inWindow = (name, node) => {
        const r = node.getBoundingClientRect();
        if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) {
          faults.push(`${name} spans ${r.left}..${r.right} x ${r.top}..${r.bottom} in ${innerWidth} x ${innerHeight}`);
        }
      };
      const buttons = [...document.querySelectorAll(".play-panel button")].filter((node) => node.getClientRects().length > 0);
      for (const button of buttons) inWindow(`#${button.id}`, button);
      inWindow(".play-panel", document.querySelector(".play-panel"));
      const boxes = {};
      for (const id of ["status", "actions-reason"]) {
        const node = document.getElementById(id);
        inWindow(`#${id}`, node);
        node.scrollTop = node.scrollHeight;
        boxes[id] = {
          length: node.textContent.length,
          scrolls: getComputedStyle(node).overflowY === "auto" && node.scrollTop > 0 && node.scrollTop + node.clientHeight >= node.scrollHeight - 1,
          wide: node.scrollWidth > node.clientWidth,
        };
        node.scrollTop = 0;
      }
      return { buttons: buttons.map((node) => node.id), faults, boxes, pageHeight: document.documentElement.scrollHeight };
    });

  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 650 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    for (const [slug, name, message] of messages) {
      test(`${size}: ${name} scrolls inside its box; every button of the game panel stays in the window`, async () => {
        const { page, close } = await layoutPage(viewport, { game: { ...game, message }, news: { message } });
        try {
          await page.waitForFunction((length) => document.getElementById("actions-reason").textContent.length === length, message.length);
          await page.waitForFunction((length) => document.getElementById("status").textContent.length >= length, message.length);
          for (const view of ["#home-button", "#configuration-button"]) {
            await page.click(view);
            const shown = await facts(page);
            assert.deepEqual(shown.buttons, ["install", "verify", "repair", "cancel", "launch"]);
            assert.deepEqual(shown.faults, [], view);
            assert.equal(shown.pageHeight, viewport.height);
            assert.equal(shown.boxes["actions-reason"].length, message.length);
            assert.ok(shown.boxes.status.length >= message.length);
            for (const box of Object.values(shown.boxes)) assert.deepEqual([box.scrolls, box.wide], [true, false], view);
          }
          // The keyboard reaches each box, the next stop after the element before it, and scrolls
          // it to its end.
          await page.click("#home-button");
          for (const [before, id] of [["#refresh", "status"], [".news-card:last-child", "actions-reason"]]) {
            await page.focus(before);
            await page.keyboard.press("Tab");
            assert.equal(await page.evaluate(() => document.activeElement.id), id);
            await page.keyboard.press("End");
            await page.waitForFunction((box) => {
              const node = document.getElementById(box);
              return node.scrollTop > 0 && node.scrollTop + node.clientHeight >= node.scrollHeight - 1;
            }, id);
          }
          await screenshot(page, `long-message-${slug}-${size}`);
        } finally {
          await close();
        }
      });
    }
  }
});

describe("a card's focus ring inside the scrolling news section", () => {
  // The ring's box (the card grown by the outline's offset and width) against the section's clip
  // box (its padding box without the scroll bar). A card focused from the keyboard is scrolled into
  // view: a card the view can hold shows its whole ring, a taller one at least the ring's sides; at
  // either end of the list the first cards' top edges and the last card's bottom edge show.
  const ringFacts = () =>
    page.evaluate(() => {
      const section = document.getElementById("news-section");
      const outer = section.getBoundingClientRect();
      const left = outer.left + section.clientLeft;
      const top = outer.top + section.clientTop;
      const clip = { left, top, right: left + section.clientWidth, bottom: top + section.clientHeight };
      const card = document.activeElement;
      const style = getComputedStyle(card);
      const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
      const ring = (node) => {
        const r = node.getBoundingClientRect();
        return { left: r.left - reach, top: r.top - reach, right: r.right + reach, bottom: r.bottom + reach };
      };
      return {
        focused: [card.classList.contains("news-card"), card.matches(":focus-visible"), style.outlineStyle, reach],
        clip,
        ring: ring(card),
        all: [...document.querySelectorAll(".news-card")].map(ring),
      };
    });
  let page;

  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 650 }, { width: 1280, height: 1200 }, { width: 900, height: 700 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    test(`${size}: the whole ring shows`, async () => {
      const opened = await layoutPage(viewport, { articles: manyArticles.slice(0, 5) });
      page = opened.page;
      try {
        const faults = [];
        const outside = (name, ring, clip, sides) => {
          for (const side of sides) {
            // Within a pixel: scrolling moves by whole pixels, the cards' edges may fall between.
            const inside = side === "left" || side === "top" ? ring[side] >= clip[side] - 1 : ring[side] <= clip[side] + 1;
            if (!inside) faults.push(`${name}: ring ${side} ${ring[side]}, clip ${clip[side]}`);
          }
        };
        await page.focus("#news-section");
        for (let index = 0; index < 5; index += 1) {
          await page.keyboard.press("Tab");
          const facts = await ringFacts();
          assert.deepEqual(facts.focused, [true, true, "solid", 8]);
          const fits = facts.ring.bottom - facts.ring.top <= facts.clip.bottom - facts.clip.top;
          outside(`card ${index}`, facts.ring, facts.clip, fits ? ["left", "top", "right", "bottom"] : ["left", "right"]);
          if (index === 1) await screenshot(page, `focus-ring-${size}`);
        }
        await page.evaluate(() => document.getElementById("news-section").scrollTo(0, 0));
        const start = await ringFacts();
        const firstRow = start.all.filter((ring) => ring.top === start.all[0].top || ring.top === start.all[1].top);
        firstRow.forEach((ring, index) => outside(`start, card ${index}`, ring, start.clip, ["top"]));
        await page.evaluate(() => document.getElementById("news-section").scrollTo(0, 1e6));
        const end = await ringFacts();
        outside("end, last card", end.all[4], end.clip, ["bottom"]);
        assert.deepEqual(faults, []);
      } finally {
        await opened.close();
      }
    });
  }
});

describe("components", () => {
  test("one article is one featured card across both columns; further cards fill two columns", async () => {
    const { page, close } = await layoutPage({ width: 1280, height: 800 }, { articles: manyArticles.slice(0, 4) });
    try {
      const cards = await page.evaluate(() =>
        [...document.querySelectorAll(".news-card")].map((card) => {
          const box = card.getBoundingClientRect();
          return [Math.round(box.left), Math.round(box.top), Math.round(box.width)];
        }),
      );
      const [featured, second, third, fourth] = cards;
      const listWidth = await page.evaluate(() => Math.round(document.getElementById("news-list").getBoundingClientRect().width));
      assert.equal(featured[2], listWidth);
      assert.equal(second[1], third[1]);
      assert.ok(second[0] < third[0]);
      assert.equal(fourth[0], second[0]);
      assert.ok(fourth[1] > second[1]);
      const pictures = await page.evaluate(() => [...document.querySelectorAll(".news-picture")].map((p) => [getComputedStyle(p).backgroundColor, p.getBoundingClientRect().height >= 160]));
      for (const picture of pictures) assert.deepEqual(picture, ["rgb(220, 232, 200)", true]);
    } finally {
      await close();
    }
  });

  for (const [name, game, rows] of [
    ["Annuler hidden: two buttons, then one across the row", {}, [2, 1]],
    ["Annuler shown: two and two", { busy: true, canCancel: true }, [2, 2]],
  ]) {
    test(`secondary game buttons, ${name}`, async () => {
      const { page, close } = await layoutPage({ width: 1280, height: 800 }, { game });
      try {
        const layout = await page.evaluate(() => {
          const buttons = [...document.querySelectorAll(".play-panel .secondary-actions button")].filter((b) => !b.hidden);
          const tops = new Map();
          for (const button of buttons) {
            const top = Math.round(button.getBoundingClientRect().top);
            tops.set(top, (tops.get(top) ?? 0) + 1);
          }
          const row = document.querySelector(".play-panel .secondary-actions").getBoundingClientRect().width;
          const last = buttons[buttons.length - 1].getBoundingClientRect().width;
          return { rows: [...tops.values()], lastFillsRow: Math.abs(last - row) < 1, cancelDisplay: getComputedStyle(document.getElementById("cancel")).display };
        });
        assert.deepEqual(layout.rows, rows);
        assert.equal(layout.lastFillsRow, rows[1] === 1);
        assert.equal(layout.cancelDisplay, rows[1] === 1 ? "none" : "block");
      } finally {
        await close();
      }
    });
  }

  test("keyboard focus shows the amber outline 5px outside; a click shows none", async () => {
    const { page, close } = await layoutPage({ width: 1280, height: 800 });
    try {
      const outline = () =>
        page.evaluate(() => {
          const style = getComputedStyle(document.activeElement);
          return [document.activeElement.id || document.activeElement.className, style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset];
        });
      await page.click("#configuration-button");
      assert.equal((await outline())[1], "none");
      await page.keyboard.press("Shift+Tab");
      assert.deepEqual(await outline(), ["home-button", "solid", "3px", "rgb(203, 138, 52)", "5px"]);
    } finally {
      await close();
    }
  });

  test("an article opened with the mouse focuses its close button without the ring; from the keyboard with it", async () => {
    const { page, close } = await layoutPage({ width: 1280, height: 800 });
    try {
      const focus = () =>
        page.evaluate(() => {
          const node = document.activeElement;
          return [node.id, getComputedStyle(node).outlineStyle, node.matches(":focus-visible")];
        });
      await page.click(".news-card");
      assert.deepEqual(await focus(), ["close-article", "none", false]);
      await page.keyboard.press("Escape");
      await page.focus(".news-card");
      await page.keyboard.press("Enter");
      assert.deepEqual(await focus(), ["close-article", "solid", true]);
    } finally {
      await close();
    }
  });

  test("the reader closed with the mouse gives the card its focus back without the ring; closed from the keyboard with it", async () => {
    const { page, close } = await layoutPage({ width: 1280, height: 800 });
    try {
      const cardFocus = async () => {
        await page.waitForFunction(() => !document.getElementById("article-dialog").open);
        return page.evaluate(() => {
          const node = document.activeElement;
          return [node.className, getComputedStyle(node).outlineStyle, node.matches(":focus-visible")];
        });
      };
      await page.click(".news-card");
      await page.click("#close-article");
      assert.deepEqual(await cardFocus(), ["news-card featured", "none", false], "opened and closed with the mouse");
      for (const [how, closeReader, ring] of [
        ["a click", () => page.click("#close-article"), ["none", false]],
        ["Escape", () => page.keyboard.press("Escape"), ["solid", true]],
        ["Enter on the close button", () => page.keyboard.press("Enter"), ["solid", true]],
      ]) {
        await page.focus(".news-card");
        await page.keyboard.press("Enter");
        await closeReader();
        assert.deepEqual(await cardFocus(), ["news-card featured", ...ring], `opened from the keyboard, closed by ${how}`);
      }
    } finally {
      await close();
    }
  });

  test("opacities: disabled update buttons 55 %, the play button 70 % either way, secondary buttons keep their colours", async () => {
    const { page, close } = await layoutPage({ width: 1280, height: 800 });
    try {
      const facts = await page.evaluate(() => {
        const style = (id) => getComputedStyle(document.getElementById(id));
        return {
          checkEnabled: style("update-check").opacity,
          applyDisabled: style("update-apply").opacity,
          play: style("launch").opacity,
          verify: [style("verify").opacity, style("verify").color, style("verify").cursor],
        };
      });
      assert.deepEqual(facts, { checkEnabled: "1", applyDisabled: "0.55", play: "0.7", verify: ["1", "rgb(129, 146, 111)", "pointer"] });
    } finally {
      await close();
    }
  });

  for (const [motion, transition] of [["no-preference", "0.15s"], ["reduce", "0s"]]) {
    test(`hovered card rises by 2px with motion ${motion}, transition ${transition}`, async () => {
      const { page, close } = await layoutPage({ width: 1280, height: 800 }, { reducedMotion: motion });
      try {
        assert.match(await page.evaluate(() => getComputedStyle(document.querySelector(".news-card")).transitionDuration), new RegExp(`^${transition.replace(".", "\\.")}`));
        await page.hover(".news-card:nth-child(2)");
        if (motion === "reduce") {
          const transform = await page.evaluate(() => getComputedStyle(document.querySelector(".news-card:nth-child(2)")).transform);
          assert.equal(transform, "matrix(1, 0, 0, 1, 0, -2)");
        }
      } finally {
        await close();
      }
    });
  }
});
