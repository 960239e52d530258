// The news list, its notice and source label, the cards and the article reader.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  article,
  launchBrowser,
  launcherSnapshot,
  newsSnapshot,
  openPage,
  readElements,
  screenshot,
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

// One-pixel PNG file, the smallest whole image the cards admit.
const pixel =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// A page whose game and update sides answer at once, so a test deals with the news alone.
async function newsPage() {
  const opened = await openPage(session);
  opened.bridge.answerAlways("get_launcher_snapshot", launcherSnapshot());
  opened.bridge.answerAlways("get_launcher_update_snapshot", updateSnapshot());
  opened.bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
  return opened;
}

const settled = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

// Shows `snapshot` as the refreshed news after an ordinary stored one.
async function showNews(bridge, page, snapshot) {
  await bridge.answer("get_news_snapshot", newsSnapshot({ source: "cache", articles: [] }));
  await bridge.answer("refresh_news", snapshot);
  await settled(page);
}

describe("notice and source", () => {
  test("both news commands go without an argument object; the notice shows the refresh under way", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      await bridge.answer("get_news_snapshot", newsSnapshot({ source: "cache", message: "Dernières actualités enregistrées.", fetchedAt: null }));
      const refresh = await bridge.take("refresh_news");
      assert.deepEqual(
        bridge.calls.filter((c) => c.command.includes("news")).map((c) => [c.command, c.argc]),
        [["get_news_snapshot", 1], ["refresh_news", 1]],
      );
      assert.equal(await text(page, "status"), "Dernières actualités enregistrées. · Date de réception inconnue · Actualisation des actualités…");
      assert.equal(await page.isDisabled("#refresh"), true);
      await bridge.resolve(refresh, newsSnapshot());
      await settled(page);
      assert.equal(await page.isDisabled("#refresh"), false);
    } finally {
      await close();
    }
  });

  const receptions = [
    { fetchedAt: 0, source: "remote", suffix: " · Dernière réception : 1 janv. 1970, 00:00 UTC" },
    { fetchedAt: 253402300799, source: "remote", suffix: " · Dernière réception : 31 déc. 9999, 23:59 UTC" },
    { fetchedAt: 1791374400, source: "cache", suffix: " · Dernière réception : 7 oct. 2026, 12:00 UTC" },
    { fetchedAt: 253402300800, source: "cache", suffix: " · Date de réception inconnue" },
    { fetchedAt: -1, source: "cache", suffix: " · Date de réception inconnue" },
    { fetchedAt: 1.5, source: "cache", suffix: " · Date de réception inconnue" },
    { fetchedAt: null, source: "cache", suffix: " · Date de réception inconnue" },
    { fetchedAt: "1791374400", source: "cache", suffix: " · Date de réception inconnue" },
    { fetchedAt: 9007199254740992, source: "cache", suffix: " · Date de réception inconnue" },
    { fetchedAt: 253402300800, source: "remote", suffix: "" },
    { fetchedAt: null, source: "empty", suffix: "" },
    { fetchedAt: -1, source: "demo", suffix: "" },
  ];
  test("the reception suffix over fetchedAt values, in fr-FR and UTC whatever the local zone", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      await showNews(bridge, page, newsSnapshot());
      for (const row of receptions) {
        await page.click("#refresh");
        await bridge.answer("refresh_news", newsSnapshot({ fetchedAt: row.fetchedAt, source: row.source, status: "ready", message: "Message." }));
        await settled(page);
        const prefix = row.source === "demo" ? "Démonstration · Ces actualités sont des exemples locaux. " : "";
        assert.equal(await text(page, "status"), `${prefix}Message.${row.suffix}`, `fetchedAt ${row.fetchedAt} from ${row.source}`);
      }
    } finally {
      await close();
    }
  });

  const notices = [
    { snapshot: { source: "remote", status: "ready", message: "Actualités mises à jour.", fetchedAt: null }, notice: "Actualités mises à jour.", label: "Publication en ligne" },
    { snapshot: { source: "cache", status: "offline", message: "Actualisation impossible. Dernières actualités conservées. Diagnostic : https://evil.example timeout", fetchedAt: 0 }, notice: "Hors ligne · La dernière publication enregistrée reste disponible. Réessayez plus tard pour recevoir les nouvelles actualités. · Dernière réception : 1 janv. 1970, 00:00 UTC", label: "Dernière publication conservée" },
    { snapshot: { source: "empty", status: "error", message: "Actualisation impossible. Diagnostic : boom", fetchedAt: null, articles: [] }, notice: "Les actualités sont temporairement indisponibles. Réessayez plus tard.", label: "Aucune publication disponible" },
    { snapshot: { source: "demo", status: "offline", message: "x", fetchedAt: null }, notice: "Démonstration · Ces actualités sont des exemples locaux. La dernière publication enregistrée reste disponible. Réessayez plus tard pour recevoir les nouvelles actualités.", label: "Démonstration locale" },
    { snapshot: { source: "demo", status: "ready", message: "Exemples.", fetchedAt: null }, notice: "Démonstration · Ces actualités sont des exemples locaux. Exemples.", label: "Démonstration locale" },
    { snapshot: { source: "cache", status: "unconfigured", message: "Non configuré.", fetchedAt: null }, notice: "Non configuré. · Date de réception inconnue", label: "Dernière publication conservée" },
    { snapshot: { source: "elsewhere", status: "ready", message: "Ailleurs.", fetchedAt: null }, notice: "Ailleurs.", label: "Source non disponible" },
    { snapshot: { source: undefined, status: "ready", message: "<b>brut</b>", fetchedAt: null }, notice: "<b>brut</b>", label: "Source non disponible" },
  ];
  test("prefix, body and source label by source and status; the service's diagnostic never shows", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      await showNews(bridge, page, newsSnapshot());
      for (const row of notices) {
        await page.click("#refresh");
        await bridge.answer("refresh_news", newsSnapshot(row.snapshot));
        await settled(page);
        const state = await readElements(page, ["status", "source"]);
        assert.equal(state.status.text, row.notice, JSON.stringify(row.snapshot));
        assert.equal(state.source.text, row.label);
      }
      assert.equal(await page.locator("#status b").count(), 0);
    } finally {
      await close();
    }
  });
});

describe("cards", () => {
  test("one featured card, then one per article in the order received, texts as plain text", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      const articles = [
        article({ id: "a1", title: "Premier <em>titre</em>", image: pixel, category: "Club" }),
        article({ id: "a2", title: "Deuxième", image: "assets/news-course.svg", publishedAt: "2026-01-31" }),
        article({ id: "a3", title: "Troisième", image: "/assets/news-course.svg", publishedAt: "pas une date" }),
        article({ id: "a4", title: "Quatrième", image: "https://example.com/a.png" }),
      ];
      await showNews(bridge, page, newsSnapshot({ articles }));
      const cards = await page.evaluate(() =>
        [...document.getElementById("news-list").children].map((card) => ({
          tag: card.tagName,
          className: card.className,
          title: card.querySelector("h2, h3").tagName + ":" + card.querySelector("h2, h3").textContent,
          images: [...card.querySelectorAll("img")].map((img) => [img.getAttribute("src"), img.getAttribute("alt")]),
          picture: card.firstElementChild.className,
          meta: [...card.querySelectorAll(".news-meta span")].map((s) => s.className + ":" + s.textContent),
          summary: card.querySelector("p").textContent,
          more: card.querySelector(".read-more").textContent,
        })),
      );
      assert.deepEqual(cards.map((c) => [c.tag, c.className, c.title]), [
        ["BUTTON", "news-card featured", "H2:Premier <em>titre</em>"],
        ["BUTTON", "news-card", "H3:Deuxième"],
        ["BUTTON", "news-card", "H3:Troisième"],
        ["BUTTON", "news-card", "H3:Quatrième"],
      ]);
      assert.deepEqual(cards.map((c) => c.images), [[[pixel, ""]], [["assets/news-course.svg", ""]], [], []]);
      assert.deepEqual(cards.map((c) => c.picture), ["news-picture", "news-picture", "news-picture", "news-picture"]);
      assert.deepEqual(cards.map((c) => c.meta), [
        ["category:Club", "news-date:7 octobre 2026"],
        ["category:Parcours", "news-date:31 janvier 2026"],
        ["category:Parcours", "news-date:Date non renseignée"],
        ["category:Parcours", "news-date:7 octobre 2026"],
      ]);
      assert.equal(cards[0].summary, "Le nouveau parcours ouvre ses portes.");
      assert.equal(cards[0].more, "Lire l’actualité ↗");
      assert.equal(await page.isHidden("#empty"), true);
      await page.waitForFunction(() => [...document.images].every((img) => img.complete));
      await screenshot(page, "news-cards");
    } finally {
      await close();
    }
  });

  test("an unchanged list keeps its very nodes; any change in a field or the order rebuilds it", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      const articles = [article({ id: "a1" }), article({ id: "a2", title: "Autre" })];
      await showNews(bridge, page, newsSnapshot({ articles }));
      const mark = () =>
        page.evaluate(() => {
          for (const card of document.getElementById("news-list").children) card.dataset.mark = "kept";
        });
      const marks = () => page.evaluate(() => [...document.getElementById("news-list").children].map((c) => c.dataset.mark ?? "new"));
      const changed = [articles[0], { ...articles[1], summary: "Changé" }];
      const steps = [
        { articles, marks: ["kept", "kept"], status: "offline" },
        { articles: changed, marks: ["new", "new"] },
        { articles: changed, marks: ["kept", "kept"] },
        { articles: [changed[1], changed[0]], marks: ["new", "new"] },
        { articles: [changed[1], { ...changed[0], image: "assets/news-course.svg" }], marks: ["new", "new"] },
      ];
      for (const step of steps) {
        await mark();
        await page.click("#refresh");
        await bridge.answer("refresh_news", newsSnapshot({ articles: step.articles, status: step.status ?? "ready" }));
        await settled(page);
        assert.deepEqual(await marks(), step.marks, JSON.stringify(step.articles.map((a) => a.id)));
      }
    } finally {
      await close();
    }
  });

  test("no articles: the empty state with its text; the cards vanish", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      await showNews(bridge, page, newsSnapshot({ source: "empty", status: "error", fetchedAt: null, articles: [] }));
      const state = await readElements(page, ["empty", "status"]);
      assert.equal(state.empty.hidden, false);
      assert.equal(state.empty.text, "Aucune actualité disponible. Les opérations du jeu restent indépendantes.");
      assert.equal(state.status.text, "Les actualités sont temporairement indisponibles. Réessayez plus tard.");
      assert.equal(await page.locator(".news-card").count(), 0);
      assert.doesNotMatch(await page.evaluate(() => document.body.innerText), /Démonstration/);
      await screenshot(page, "news-empty");
    } finally {
      await close();
    }
  });
});

describe("reader", () => {
  test("a card opens the reader: texts outside the frame, the sanitised body inside it, sandbox left empty", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      const body = '<p>Un <strong>green</strong> rapide.</p><script>parent.hacked = 1</script><p onclick="x()">Deux <a href="https://evil.example">lien</a></p>';
      await showNews(bridge, page, newsSnapshot({ articles: [article({ category: "Club <i>x</i>", title: "Titre", bodyHtml: body, publishedAt: "2026-10-07" })] }));
      await page.click(".news-card");
      const reader = await page.evaluate(() => {
        const frame = document.getElementById("article-body");
        return {
          open: document.getElementById("article-dialog").open,
          modal: document.getElementById("article-dialog").matches(":modal"),
          category: document.getElementById("article-category").textContent,
          title: document.getElementById("article-title").textContent,
          date: document.getElementById("article-date").textContent,
          sandbox: frame.getAttribute("sandbox"),
          src: frame.hasAttribute("src"),
          srcdoc: frame.srcdoc,
        };
      });
      assert.deepEqual(
        { ...reader, srcdoc: undefined },
        { open: true, modal: true, category: "Club <i>x</i>", title: "Titre", date: "7 octobre 2026", sandbox: "", src: false, srcdoc: undefined },
      );
      assert.match(reader.srcdoc, /<body><p>Un <strong>green<\/strong> rapide\.<\/p><p>Deux lien<\/p><\/body><\/html>$/);
      assert.doesNotMatch(reader.srcdoc, /script|evil|onclick/);
      await page.waitForTimeout(50);
      assert.equal(await page.evaluate(() => window.hacked), undefined);
      await page.frameLocator("#article-body").locator("strong").waitFor();
      await screenshot(page, "reader-open");
      await page.click("#close-article");
      assert.equal(await page.evaluate(() => document.getElementById("article-dialog").open), false);
      await page.click(".news-card");
      await page.keyboard.press("Escape");
      assert.equal(await page.evaluate(() => document.getElementById("article-dialog").open), false);
    } finally {
      await close();
    }
  });
});

describe("failures", () => {
  test("a refused stored snapshot asks for no refresh and shows the fixed text", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      await bridge.refuse("get_news_snapshot", "News state unavailable");
      await settled(page);
      assert.equal(await text(page, "status"), "Les actualités sont temporairement indisponibles.");
      assert.equal(await page.isDisabled("#refresh"), false);
      await page.clock.runFor(5000);
      assert.equal(bridge.count("refresh_news"), 0);
    } finally {
      await close();
    }
  });

  test("an invalid stored snapshot shows its own text and asks for no refresh", async () => {
    const { page, bridge, close } = await newsPage();
    try {
      await bridge.answer("get_news_snapshot", { source: "remote", articles: "none" });
      await settled(page);
      assert.equal(await text(page, "status"), "La réponse des actualités est invalide.");
      assert.equal(bridge.count("refresh_news"), 0);
    } finally {
      await close();
    }
  });

  const refreshFailures = [
    ["a refusal", (b, c) => b.reject(c, "Une actualisation des actualités est déjà en cours."), "Les actualités sont temporairement indisponibles."],
    ["no answer", (b, c) => b.resolve(c, null), "La réponse des actualités est invalide."],
    ["articles not a list", (b, c) => b.resolve(c, { ...newsSnapshot(), articles: {} }), "La réponse des actualités est invalide."],
  ];
  for (const [name, settle, notice] of refreshFailures) {
    test(`${name} from the refresh leaves the cards, the source label and the game panel as they were`, async () => {
      const { page, bridge, close } = await newsPage();
      try {
        await showNews(bridge, page, newsSnapshot({ articles: [article()] }));
        await page.evaluate(() => (document.querySelector(".news-card").dataset.mark = "kept"));
        const before = await readElements(page, ["install", "launch", "actions-reason", "source", "version"]);
        await page.click("#refresh");
        await settle(bridge, await bridge.take("refresh_news"));
        await settled(page);
        assert.equal(await text(page, "status"), notice);
        assert.equal(await page.evaluate(() => document.querySelector(".news-card").dataset.mark), "kept");
        assert.deepEqual(await readElements(page, ["install", "launch", "actions-reason", "source", "version"]), before);
        assert.equal(await page.isDisabled("#refresh"), false);
      } finally {
        await close();
      }
    });
  }

  test("game polls go on while a refresh is pending, and the game poll asks for no news", async () => {
    const { page, bridge, close } = await openPage(session);
    try {
      bridge.answerAlways("get_launcher_update_snapshot", updateSnapshot());
      bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
      await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true, stage: "archive", downloaded: 0, total: 2097152 } }));
      await bridge.answer("get_news_snapshot", newsSnapshot());
      await bridge.take("refresh_news");
      for (const downloaded of [1048576, 2097152]) {
        await page.clock.runFor(500);
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true, stage: "archive", downloaded, total: 2097152 } }));
        await settled(page);
        assert.equal(await text(page, "download-count"), `${downloaded / 1048576}.0 / 2.0 Mio`);
      }
      assert.match(await text(page, "status"), / · Actualisation des actualités…$/);
      assert.equal(bridge.count("get_news_snapshot") + bridge.count("refresh_news"), 2);
    } finally {
      await close();
    }
  });
});
