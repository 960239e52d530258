// Malformed answers from the launcher: no answer may throw in the page. A figure that is missing or
// not a finite number counts as absent, polling and the readiness acknowledgement go on, and
// malformed news shows the invalid-answer notice with the last cards kept.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  article,
  launchBrowser,
  launcherSnapshot,
  newsSnapshot,
  openPage,
  readElements,
  text,
  updateSnapshot,
} from "./support/browser.mjs";

let session;
before(async () => {
  session = await launchBrowser();
});
after(async () => {
  await session.close();
});

const settled = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

function progress(page, id) {
  return page.evaluate((key) => {
    const bar = document.getElementById(key);
    return { hidden: bar.hidden, hasValue: bar.hasAttribute("value") };
  }, id);
}

// The byte figures of a busy answer, each missing or not a finite number.
const figures = [
  ["downloaded missing", { total: 2097152 }],
  ["downloaded null", { downloaded: null, total: 2097152 }],
  ["downloaded a text", { downloaded: "1048576", total: 2097152 }],
  ["downloaded an object", { downloaded: {}, total: 2097152 }],
  ["downloaded NaN", { downloaded: NaN, total: 2097152 }],
  ["downloaded infinite", { downloaded: Infinity, total: 2097152 }],
  ["total missing", { downloaded: 1048576 }],
  ["total a text", { downloaded: 1048576, total: "2097152" }],
  ["total infinite", { downloaded: 1048576, total: Infinity }],
  ["total NaN", { downloaded: 1048576, total: NaN }],
  ["both missing", {}],
];

// A busy answer with the figures of `row` and no others.
function busy(base, figuresOfRow) {
  const answer = { ...base, busy: true, canCancel: true, stage: "archive", ...figuresOfRow };
  for (const key of ["downloaded", "total"]) if (!(key in figuresOfRow)) delete answer[key];
  return answer;
}

describe("a busy game answer with a malformed figure", () => {
  for (const [name, row] of figures) {
    test(`${name}: indeterminate bar, Annuler shown, polling and the acknowledgement go on`, async () => {
      const { page, bridge, errors, close } = await openPage(session);
      try {
        bridge.answerAlways("get_launcher_update_snapshot", updateSnapshot());
        bridge.answerAlways("get_news_snapshot", newsSnapshot());
        bridge.answerAlways("refresh_news", newsSnapshot());
        const snapshot = launcherSnapshot();
        snapshot.game = busy(snapshot.game, row);
        await bridge.answer("get_launcher_snapshot", snapshot);
        await bridge.answer("acknowledge_launcher_ready", { accepted: true });
        await settled(page);
        assert.deepEqual(await progress(page, "game-progress"), { hidden: false, hasValue: false });
        const state = await readElements(page, ["download-count", "cancel", "game-stage"]);
        assert.deepEqual(
          [state["download-count"].text, state.cancel.hidden, state.cancel.disabled, state["game-stage"].text],
          ["", false, false, "Téléchargement du jeu"],
        );
        await page.clock.runFor(500);
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true, stage: "archive", downloaded: 1048576, total: 2097152 } }));
        await settled(page);
        assert.equal(await text(page, "download-count"), "1.0 / 2.0 Mio");
        assert.deepEqual(errors.map(String), []);
      } finally {
        await close();
      }
    });
  }
});

describe("a busy update answer with a malformed figure", () => {
  for (const [name, row] of figures) {
    test(`${name}: indeterminate bar, polling and the acknowledgement go on`, async () => {
      const { page, bridge, errors, close } = await openPage(session);
      try {
        bridge.answerAlways("get_launcher_snapshot", launcherSnapshot());
        bridge.answerAlways("get_news_snapshot", newsSnapshot());
        bridge.answerAlways("refresh_news", newsSnapshot());
        await bridge.answer("get_launcher_update_snapshot", busy(updateSnapshot({ stage: "download" }), row));
        await bridge.answer("acknowledge_launcher_ready", { accepted: true });
        await settled(page);
        assert.deepEqual(await progress(page, "update-progress"), { hidden: false, hasValue: false });
        const state = await readElements(page, ["update-download", "update-stage", "update-check"]);
        assert.deepEqual(
          [state["update-download"].text, state["update-stage"].text, state["update-check"].disabled],
          ["", "Téléchargement du launcher", true],
        );
        await page.clock.runFor(500);
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, stage: "download", downloaded: 1048576, total: 2097152 }));
        await settled(page);
        assert.equal(await text(page, "update-download"), "1.0 / 2.0 Mio");
        assert.deepEqual(errors.map(String), []);
      } finally {
        await close();
      }
    });
  }
});

describe("malformed news", () => {
  const { image: _image, ...withoutImage } = article();
  const lists = [
    ["a null article", [null]],
    ["a null after a good article", [article(), null]],
    ["a number", [5]],
    ["a text", ["Ouverture du parcours"]],
    ["a list", [[]]],
    ["an article without its image field", [withoutImage]],
    ["an article whose title is not a text", [article({ title: null })]],
    ["an article whose body is not a text", [article({ bodyHtml: { html: "<p>x</p>" } })]],
    ["an article whose image is a number", [article({ image: 7 })]],
  ];
  for (const [name, articles] of lists) {
    for (const command of ["get_news_snapshot", "refresh_news"]) {
      test(`${name} from ${command}: the invalid-answer notice, and nothing else changes`, async () => {
        const { page, bridge, errors, close } = await openPage(session);
        try {
          bridge.answerAlways("get_launcher_snapshot", launcherSnapshot());
          bridge.answerAlways("get_launcher_update_snapshot", updateSnapshot());
          bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
          const good = newsSnapshot({ source: "cache", articles: [article({ title: "Gardée" })] });
          if (command === "refresh_news") {
            await bridge.answer("get_news_snapshot", good);
            await settled(page);
          }
          await page.waitForFunction(() => document.getElementById("version").textContent === "Launcher 2.1.0");
          const before = await readElements(page, ["source", "empty", "news-list", "install"]);
          await bridge.answer(command, newsSnapshot({ articles }));
          await settled(page);
          assert.equal(await text(page, "status"), "La réponse des actualités est invalide.");
          assert.deepEqual(await readElements(page, ["source", "empty", "news-list", "install"]), before);
          assert.equal(await page.isDisabled("#refresh"), false);
          assert.deepEqual(errors.map(String), []);
        } finally {
          await close();
        }
      });
    }
  }
});
