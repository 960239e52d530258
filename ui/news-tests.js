// Self-check page of the news list, its notice and the article reader.

import { answerRefresh, expect, launcherFrame, newsSnapshot, runCases } from "./security-tests.js";

const article = (fields = {}) => ({
  id: "a1", title: "Ouverture", publishedAt: "2026-10-07", summary: "Résumé.", category: "Parcours",
  bodyHtml: "<p>Un <strong>green</strong>.</p><script>parent.hacked = true</script>", image: null, ...fields,
});

const cases = [
  [
    "a reception time of 0 reads 1 January 1970 in UTC",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { news: newsSnapshot({ fetchedAt: 0, message: "Prêt." }) });
        const notice = page.text("status");
        expect(notice.startsWith("Prêt. · Dernière réception : 1 janv. 1970"), true, notice);
        expect(notice.endsWith("00:00 UTC"), true, notice);
      } finally {
        page.close();
      }
    },
  ],
  [
    "fetchedAt past 9999, negative, fractional or null from the cache reads an unknown date",
    async () => {
      const page = await launcherFrame();
      try {
        for (const fetchedAt of [253402300800, -1, 1.5, null]) {
          await answerRefresh(page, { news: newsSnapshot({ source: "cache", fetchedAt, message: "Cache." }) });
          expect(page.text("status"), "Cache. · Date de réception inconnue", String(fetchedAt));
        }
      } finally {
        page.close();
      }
    },
  ],
  [
    "an offline snapshot hides the service's diagnostic",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { news: newsSnapshot({ source: "cache", status: "offline", message: "Diagnostic : secret" }) });
        expect(page.text("status"), "Hors ligne · La dernière publication enregistrée reste disponible. Réessayez plus tard pour recevoir les nouvelles actualités. · Date de réception inconnue");
        expect(page.text("source"), "Dernière publication conservée");
      } finally {
        page.close();
      }
    },
  ],
  [
    "cards: one featured, admitted image only, texts as plain text; an unchanged list keeps its cards",
    async () => {
      const page = await launcherFrame();
      try {
        const articles = [article({ title: "<b>Titre</b>", image: "assets/news-course.svg" }), article({ id: "a2", image: "https://example.com/x.png", publishedAt: "n/a" })];
        await answerRefresh(page, { news: newsSnapshot({ articles }) });
        const cards = [...page.$("news-list").children];
        expect(cards.map((card) => card.className), ["news-card featured", "news-card"]);
        expect(cards.map((card) => card.querySelectorAll("img").length), [1, 0]);
        expect(cards[0].querySelector("h2").textContent, "<b>Titre</b>");
        expect(cards[1].querySelector(".news-date").textContent, "Date non renseignée");
        await answerRefresh(page, { news: newsSnapshot({ articles }) });
        expect(page.$("news-list").children[0] === cards[0], true);
      } finally {
        page.close();
      }
    },
  ],
  [
    "the reader shows the sanitised body in its sandboxed frame",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { news: newsSnapshot({ articles: [article()] }) });
        page.$("news-list").children[0].click();
        const frame = page.$("article-body");
        expect(page.$("article-dialog").open, true);
        expect(frame.getAttribute("sandbox"), "");
        expect(frame.srcdoc.endsWith("<body><p>Un <strong>green</strong>.</p></body></html>"), true);
        expect(page.text("article-date"), "7 octobre 2026");
        page.$("close-article").click();
        expect(page.$("article-dialog").open, false);
        expect(page.view.hacked, undefined);
      } finally {
        page.close();
      }
    },
  ],
  [
    "a refused refresh shows the fixed text and leaves the cards",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { news: newsSnapshot({ articles: [article()] }) });
        await page.click("refresh");
        await page.bridge.refuse("refresh_news", "Une actualisation des actualités est déjà en cours.");
        expect(page.text("status"), "Les actualités sont temporairement indisponibles.");
        expect(page.$("news-list").children.length, 1);
        expect(page.$("refresh").disabled, false);
      } finally {
        page.close();
      }
    },
  ],
];

runCases(cases);
