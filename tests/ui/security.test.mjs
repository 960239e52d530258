// The article sanitiser and the image rule, run in the browser engine the page runs in.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { article, launchBrowser, launcherSnapshot, newsSnapshot, openPage, updateSnapshot } from "./support/browser.mjs";

let session;
let page;
let closePage;
before(async () => {
  session = await launchBrowser();
  const opened = await openPage(session, { bridge: false });
  page = opened.page;
  closePage = opened.close;
  await page.evaluate(async () => {
    window.security = await import("/security.js");
  });
});
after(async () => {
  await closePage();
  await session.close();
});

const pixel =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const png = (data) => `data:image/png;base64,${data}`;

describe("allowedImage", () => {
  const rows = [
    ["the course illustration", "assets/news-course.svg", true],
    ["the community illustration", "assets/news-community.svg", true],
    ["an illustration with ../", "../assets/news-course.svg", false],
    ["an illustration with a leading /", "/assets/news-community.svg", false],
    ["an illustration in other letter case", "assets/News-course.svg", false],
    ["a remote SVG", "https://example.com/assets/news-course.svg", false],
    ["a one-pixel PNG", png(pixel), true],
    ["the signature bytes alone", png("iVBORw0KGgo="), true],
    ["a remote PNG", "https://example.com/a.png", false],
    ["an SVG data text", "data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=", false],
    ["a script address", "javascript:alert(1)", false],
    ["the prefix in capitals", `DATA:image/png;base64,${pixel}`, false],
    ["three zero bytes", png("AAAA"), false],
    ["a PNG with a line break after it", `${png(pixel)}\n`, false],
    ["a PNG with a blank inside", png(`${pixel.slice(0, 8)} ${pixel.slice(9)}`), false],
    ["a pad character before the end", png("iVBO=w0KGgo="), false],
    ["a length that is not a multiple of four", png(pixel.slice(0, -1)), false],
    ["three pad characters", png("iVBORw0KGg==="), false],
    ["the prefix alone", png(""), false],
    ["non-zero bits under the pad", png("iVBORw0KGgp="), false],
    ["the URL-safe alphabet", png("iVBORw0KGgo_"), false],
    ["null", null, false],
    ["a number", 42, false],
    ["an object", {}, false],
  ];
  test("admits only the two illustrations and canonical PNG data texts", async () => {
    const results = await page.evaluate((list) => list.map(([, value]) => window.security.allowedImage(value)), rows);
    assert.deepEqual(
      rows.map(([name], index) => [name, results[index]]),
      rows.map(([name, , expected]) => [name, expected]),
    );
  });

  test("values that are not texts, the set's own members and the set itself", async () => {
    const result = await page.evaluate(() => {
      const { allowedImage, allowedImages } = window.security;
      return {
        members: [...allowedImages],
        undefinedValue: allowedImage(undefined),
        noArgument: allowedImage(),
        array: allowedImage(["assets/news-course.svg"]),
        boxed: allowedImage(new String("assets/news-course.svg")),
        throwingText: allowedImage({ toString() { throw new Error("x"); } }),
      };
    });
    assert.deepEqual(result, {
      members: ["assets/news-course.svg", "assets/news-community.svg"],
      undefinedValue: false,
      noArgument: false,
      array: false,
      boxed: false,
      throwingText: false,
    });
  });

  const sizes = [
    ["exactly 5592408 characters ending in == (4194304 bytes)", 5592408, "AA==", true],
    ["5592408 characters ending in one = (4194305 bytes)", 5592408, "AAA=", false],
    ["5592408 characters without pad (4194306 bytes)", 5592408, "AAAA", false],
    ["5592412 characters", 5592412, "AA==", false],
  ];
  for (const [name, length, tail, expected] of sizes) {
    test(`size limit: ${name}`, async () => {
      const result = await page.evaluate(
        ([total, end]) => {
          const head = "iVBORw0KGgoA";
          const data = head + "A".repeat(total - head.length - end.length) + end;
          return window.security.allowedImage(`data:image/png;base64,${data}`);
        },
        [length, tail],
      );
      assert.equal(result, expected);
    });
  }
});

describe("sanitizeBody", () => {
  const rows = [
    ["allowed elements come out unchanged", "<p>Un <strong>b</strong> <em>c</em></p><ul><li>x</li></ul><ol><li>y<br>z</li></ol>", "<p>Un <strong>b</strong> <em>c</em></p><ul><li>x</li></ul><ol><li>y<br>z</li></ol>"],
    [
      "blocked elements vanish with their content",
      "<p>a</p><script>s()</script><style>p{}</style><iframe>i</iframe><object>o</object><embed src=e><svg><text>v</text></svg><math><mi>m</mi></math><template><p>t</p></template><p>b</p>",
      "<p>a</p><p>b</p>",
    ],
    ["SVG foreign content with HTML inside vanishes", "<svg><foreignObject><p>x</p></foreignObject></svg><p>y</p>", "<p>y</p>"],
    ["every attribute disappears", '<p id="i" class="c" style="color:red" onclick="x()">t<br class="b"></p>', "<p>t<br></p>"],
    ["an image disappears entirely", '<p>a<img src="x" onerror="y()">b</p>', "<p>ab</p>"],
    ["adjacent links unwrap and join", '<p><a href="1">un</a><a href="2">deux</a></p>', "<p>undeux</p>"],
    ["a link inside a div with attributes", '<div class="x" onclick="y()"><p><a href="https://evil.example">t</a></p></div>', "<p>t</p>"],
    ["unclosed strong and paragraphs are repaired", "<p><strong>un<p>deux", "<p><strong>un</strong></p><p><strong>deux</strong></p>"],
    ["escapes stay escaped and comments vanish", "<p>a &lt;b&gt; &amp; c&nbsp;d</p><!-- commentaire -->", "<p>a &lt;b&gt; &amp; c&nbsp;d</p>"],
    ["tables, headings and forms are unwrapped", "<h1>T</h1><table><tr><td>c</td></tr></table><form><input value=v><button>b</button></form>", "Tcb"],
    ["a CDATA section is no text", "<p>a</p><![CDATA[x]]>", "<p>a</p>"],
    ["upper-case tags are recognised", "<P><STRONG>x</STRONG></P><SCRIPT>y</SCRIPT>", "<p><strong>x</strong></p>"],
    ["empty input", "", ""],
  ];
  test("rebuilds each body from text and the seven allowed elements", async () => {
    const results = await page.evaluate((list) => list.map(([, input]) => window.security.sanitizeBody(input)), rows);
    assert.deepEqual(
      rows.map(([name], index) => [name, results[index]]),
      rows.map(([name, , expected]) => [name, expected]),
    );
  });

  test("any value is converted to text first", async () => {
    const results = await page.evaluate(() => [42, null, undefined, {}, ["<p>a</p>", "b"]].map((v) => window.security.sanitizeBody(v)));
    assert.deepEqual(results, ["42", "null", "undefined", "[object Object]", "<p>a</p>,b"]);
  });

  test("depth: text inside 64 elements stays, an element at the 65th level vanishes with its text", async () => {
    const result = await page.evaluate(() => {
      const nest = (count, inner) => "<em>".repeat(count) + inner + "</em>".repeat(count);
      const { sanitizeBody } = window.security;
      return { at64: sanitizeBody(nest(64, "t")), at65: sanitizeBody(nest(65, "t")) };
    });
    assert.equal(result.at64, "<em>".repeat(64) + "t" + "</em>".repeat(64));
    assert.equal(result.at65, "<em>".repeat(64) + "</em>".repeat(64));
  });

  test("1900 nested strong elements give at most 64 levels, no text and a short result", async () => {
    const result = await page.evaluate(() => {
      const out = window.security.sanitizeBody("<strong>".repeat(1900) + "mot" + "</strong>".repeat(1900));
      const probe = document.createElement("template");
      probe.innerHTML = out;
      let depth = 0;
      for (let node = probe.content.firstElementChild; node; node = node.firstElementChild) depth += 1;
      return { length: out.length, depth, hasWord: out.includes("mot") };
    });
    assert.ok(result.depth <= 64, `depth ${result.depth}`);
    assert.ok(result.length < 2048, `length ${result.length}`);
    assert.equal(result.hasWord, false);
  });

  test("the 32768-item budget cuts the body after the last whole item, without an error", async () => {
    const result = await page.evaluate(() => {
      const { sanitizeBody } = window.security;
      return {
        cut: sanitizeBody("<p>x</p>".repeat(20000)) === "<p>x</p>".repeat(16384),
        justUnder: sanitizeBody("<p>x</p>".repeat(16384)) === "<p>x</p>".repeat(16384),
        blockedContentIsNotCounted: sanitizeBody(`<template>${"<p>x</p>".repeat(20000)}</template><p>y</p>`),
        // The paragraph and its first text are the last two items taken; its emphasis is not.
        lastItems: sanitizeBody("<p>x</p>".repeat(16383) + "<p>a<em>b</em></p>") === "<p>x</p>".repeat(16383) + "<p>a</p>",
      };
    });
    assert.deepEqual(result, { cut: true, justUnder: true, blockedContentIsNotCounted: "<p>y</p>", lastItems: true });
  });
});

describe("articleDocument", () => {
  test("a fixed 323-character head that forbids every load, the rebuilt body, the tail", async () => {
    const documentText = await page.evaluate(() => window.security.articleDocument("<p>a</p><script>alert(1)</script>"));
    const head =
      "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">" +
      "<style>body{margin:0;padding:4px 8px 24px;color:#253d37;font:17px/1.8 Georgia,serif}p{margin:0 0 1em}strong{color:#123d32}li{margin-bottom:.4em}</style></head><body>";
    assert.equal(head.length, 323);
    assert.equal(documentText, `${head}<p>a</p></body></html>`);
  });
});

describe("no loads from article bodies", () => {
  test("neither the rebuild nor the opened reader fetches anything a body names", async () => {
    const hostile = [
      '<img src="/probe-img">',
      '<iframe src="/probe-frame"></iframe>',
      '<video poster="/probe-poster"></video>',
      '<link rel="stylesheet" href="/probe-css">',
      '<style>@import "/probe-import"; p{background:url(/probe-bg)}</style>',
      '<object data="/probe-object"></object>',
      '<svg><image href="/probe-svg"/></svg>',
      '<input type="image" src="/probe-input">',
      '<table background="/probe-table"><tr><td>c</td></tr></table>',
      '<p style="background:url(/probe-inline)">texte <strong>gras</strong></p>',
      '<script src="/probe-script"></script>',
    ].join("");
    const opened = await openPage(session);
    try {
      const { page: reader, bridge } = opened;
      bridge.answerAlways("get_launcher_snapshot", launcherSnapshot());
      bridge.answerAlways("get_launcher_update_snapshot", updateSnapshot());
      bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
      bridge.answerAlways("get_news_snapshot", newsSnapshot({ articles: [article({ bodyHtml: hostile })] }));
      bridge.answerAlways("refresh_news", newsSnapshot({ articles: [article({ bodyHtml: hostile })] }));
      const frameRequests = [];
      const onRequest = (request) => {
        if (request.frame() !== reader.mainFrame()) frameRequests.push(request.url());
      };
      reader.on("request", onRequest);
      await reader.waitForSelector(".news-card");
      await reader.click(".news-card");
      await reader.frameLocator("#article-body").locator("strong").waitFor();
      const body = await reader.frameLocator("#article-body").locator("body").innerHTML();
      assert.equal(body, "c<p>texte <strong>gras</strong></p>");
      // A load the page itself starts afterwards marks the point by which any probe would be seen.
      await reader.evaluate(() => new Promise((resolve) => {
        const image = new Image();
        image.onload = image.onerror = resolve;
        image.src = "/assets/news-course.svg?after";
      }));
      assert.ok(session.server.requests.includes("/assets/news-course.svg?after"));
      assert.deepEqual(session.server.requests.filter((path) => path.includes("probe")), []);
      assert.deepEqual(frameRequests, []);
      reader.off("request", onRequest);
    } finally {
      await opened.close();
    }
  });
});

describe("property run", () => {
  test("a few thousand generated bodies: only allowed elements, no attribute, no element deeper than 64", async () => {
    const report = await page.evaluate(() => {
      // Small deterministic generator so a failure replays.
      let seed = 0x5eed1234;
      const random = () => {
        seed = (seed + 0x6d2b79f5) | 0;
        let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
        t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
      };
      const pick = (list) => list[Math.floor(random() * list.length)];
      const tags = ["p", "strong", "em", "ul", "ol", "li", "br", "a", "div", "span", "b", "i", "h1", "table", "tr", "td", "form", "button", "img", "video", "link", "svg", "math", "mi", "object", "select", "option", "P", "Strong"];
      // Blocked elements whose content must never reach the output. Raw-text elements that are
      // merely unwrapped (textarea, noscript, xmp) are left out: their content is text by design.
      const sealed = ["script", "style", "template", "iframe"];
      const attributes = ['id="x"', 'class="c"', 'style="color:red"', 'onclick="boom()"', 'href="javascript:boom()"', 'src="/probe"', "hidden", 'data-x="1"'];
      const texts = ["a", "b c", "&amp;", "&lt;x&gt;", "&nbsp;", "é", "<", ">", "'", '"', "&#0;", "\u2019"];
      const node = (depth) => {
        const roll = random();
        if (roll < 0.25 || depth > 90) return pick(texts);
        if (roll < 0.3) return "<!-- c -->";
        if (roll < 0.36) {
          const tag = pick(sealed);
          return `<${tag}>SEALED</${tag}>`;
        }
        if (roll < 0.4) return `</${pick(tags)}>`;
        const tag = pick(tags);
        const attrs = random() < 0.4 ? " " + pick(attributes) : "";
        const count = random() < 0.1 ? 1 : Math.floor(random() * 4);
        let inner = "";
        for (let i = 0; i < count; i += 1) inner += node(depth + 1);
        if (random() < 0.03) inner += "<em>".repeat(70) + "deep" + "</em>".repeat(70);
        return `<${tag}${attrs}>${inner}${random() < 0.8 ? `</${tag}>` : ""}`;
      };
      const allowed = new Set(["P", "STRONG", "EM", "UL", "OL", "LI", "BR"]);
      const problems = [];
      let documents = 0;
      for (let run = 0; run < 3000; run += 1) {
        let body = "";
        const parts = 1 + Math.floor(random() * 6);
        for (let i = 0; i < parts; i += 1) body += node(0);
        const out = window.security.sanitizeBody(body);
        documents += 1;
        const probe = document.createElement("template");
        probe.innerHTML = out;
        const walk = (parent, depth) => {
          for (const child of parent.children) {
            if (!allowed.has(child.tagName)) problems.push(`element ${child.tagName} in ${body}`);
            if (child.attributes.length > 0) problems.push(`attribute on ${child.tagName} in ${body}`);
            if (depth >= 64) problems.push(`depth ${depth + 1} in ${body}`);
            walk(child, depth + 1);
          }
        };
        walk(probe.content, 0);
        if (out.includes("SEALED")) problems.push(`sealed text in ${out}`);
        if (problems.length > 5) break;
      }
      return { documents, problems };
    });
    assert.deepEqual(report.problems, []);
    assert.equal(report.documents, 3000);
  });
});
