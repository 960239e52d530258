// Self-check page of the article sanitiser and the image rule, and the small harness that the
// other self-check pages share: case tables that print one line each and a closing
// "N passed, N failed" line, and a launcher page in a frame driven through a fake command bridge.
// Runs unchanged in every engine the page runs in.

import { allowedImage, allowedImages, articleDocument, sanitizeBody } from "./security.js";

const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

export function expect(actual, expected, what = "") {
  const got = JSON.stringify(actual);
  const want = JSON.stringify(expected);
  if (got !== want) throw new Error(`${what} ${got} ≠ ${want}`.trim());
}

// Runs each [name, body] case in turn and prints its outcome, then the closing count.
export async function runCases(cases) {
  const results = document.getElementById("results");
  let passed = 0;
  let failed = 0;
  for (const [name, body] of cases) {
    let line;
    try {
      await body();
      passed += 1;
      line = `ok · ${name}`;
    } catch (error) {
      failed += 1;
      line = `ÉCHEC · ${name} : ${error?.message ?? error}`;
    }
    results.append(document.createTextNode(`${line}\n`));
  }
  document.getElementById("summary").textContent = `${passed} passed, ${failed} failed`;
}

// A fake command bridge: every call waits until a case answers it.
class FakeBridge {
  constructor() {
    this.calls = [];
    this.invoke = (...args) =>
      new Promise((resolve, reject) => {
        this.calls.push({ command: args[0], argc: args.length, argument: args[1], resolve, reject, taken: false });
      });
  }

  count(command) {
    return this.calls.filter((call) => call.command === command).length;
  }

  take(command) {
    const call = this.calls.find((c) => c.command === command && !c.taken);
    if (!call) throw new Error(`no ${command} call among ${this.calls.map((c) => c.command).join(", ")}`);
    call.taken = true;
    return call;
  }

  async answer(command, value) {
    const call = this.take(command);
    call.resolve(value);
    await pause();
    return call;
  }

  async refuse(command, text) {
    const call = this.take(command);
    call.reject(text);
    await pause();
    return call;
  }
}

// Timers of the framed page under the case's control.
function manualClock(view) {
  const timers = new Map();
  let next = 1;
  let now = 0;
  view.setTimeout = (callback, delay = 0) => {
    timers.set(next, { callback, at: now + delay });
    return next++;
  };
  view.clearTimeout = (id) => timers.delete(id);
  return {
    delays: () => [...timers.values()].map((timer) => timer.at - now),
    async advance(milliseconds) {
      now += milliseconds;
      for (const [id, timer] of [...timers]) {
        if (timer.at <= now) {
          timers.delete(id);
          timer.callback();
        }
      }
      await pause();
    },
  };
}

// Opens the launcher page in a frame. It starts without a bridge (as outside the host); the fake
// bridge and the manual clock are put in place once it has loaded.
export async function launcherFrame() {
  const frame = document.createElement("iframe");
  frame.width = "1280";
  frame.height = "800";
  const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
  frame.src = "index.html";
  document.body.append(frame);
  await loaded;
  await pause();
  const view = frame.contentWindow;
  const bridge = new FakeBridge();
  view.__TARNWHISTLE__ = { core: { invoke: bridge.invoke } };
  const clock = manualClock(view);
  const $ = (id) => frame.contentDocument.getElementById(id);
  return {
    view,
    bridge,
    clock,
    $,
    text: (id) => $(id).textContent,
    async click(id) {
      $(id).click();
      await pause();
    },
    close: () => frame.remove(),
  };
}

export const launcherSnapshot = (game = {}, capabilities = true) => ({
  appVersion: "2.1.0",
  platform: "linux",
  configuration: { state: "production", message: "Distribution publique configurée." },
  capabilities: typeof capabilities === "object" ? capabilities : { install: capabilities, repair: capabilities, launch: capabilities, verify: capabilities },
  game: { state: "idle", stage: "ready", message: "Aucune opération en cours.", installedVersion: null, availableVersion: null, downloaded: 0, total: 0, busy: false, canCancel: false, ...game },
});

export const updateSnapshot = (fields = {}) => ({
  state: "idle", stage: "idle", message: "Mise à jour du launcher configurée.", installedVersion: "2.1.0", availableVersion: null,
  downloaded: 0, total: 0, busy: false, canCheck: true, canApply: false, ...fields,
});

export const newsSnapshot = (fields = {}) => ({
  source: "remote", status: "ready", fetchedAt: null, message: "Actualités mises à jour.", articles: [], ...fields,
});

// Answers the reads that "Actualiser" sends: game, news refresh and update.
export async function answerRefresh(page, { launcher = launcherSnapshot(), news = newsSnapshot(), update = updateSnapshot() } = {}) {
  await page.click("refresh");
  await page.bridge.answer("get_launcher_snapshot", launcher);
  await page.bridge.answer("refresh_news", news);
  await page.bridge.answer("get_launcher_update_snapshot", update);
}

const pixel = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const imageCases = [
  ["assets/news-course.svg", true],
  ["assets/news-community.svg", true],
  ["/assets/news-course.svg", false],
  ["../assets/news-community.svg", false],
  [`data:image/png;base64,${pixel}`, true],
  ["data:image/png;base64,iVBORw0KGgo=", true],
  ["data:image/png;base64,AAAA", false],
  [`data:image/png;base64,${pixel}\n`, false],
  ["data:image/png;base64,iVBO=w0KGgo=", false],
  ["data:image/png;base64,iVBORw0KGgp=", false],
  ["data:image/png;base64,", false],
  ["data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=", false],
  ["https://example.com/a.png", false],
  ["javascript:alert(1)", false],
  [null, false],
];

const bodyCases = [
  ["<p>a <strong>b</strong> <em>c</em></p><ul><li>x</li></ul><ol><li>y<br>z</li></ol>", "<p>a <strong>b</strong> <em>c</em></p><ul><li>x</li></ul><ol><li>y<br>z</li></ol>"],
  ["<p>a</p><script>s()</script><style>p{}</style><iframe>i</iframe><svg><text>v</text></svg><math><mi>m</mi></math><template><p>t</p></template><p>b</p>", "<p>a</p><p>b</p>"],
  ['<p id="i" style="color:red" onclick="x()">t</p><img src="x">', "<p>t</p>"],
  ['<div class="x"><p><a href="1">un</a><a href="2">deux</a></p></div>', "<p>undeux</p>"],
  ["<p><strong>un<p>deux", "<p><strong>un</strong></p><p><strong>deux</strong></p>"],
  ["<p>a &lt;b&gt; &amp; c</p><!-- x -->", "<p>a &lt;b&gt; &amp; c</p>"],
  [`${"<em>".repeat(64)}t${"</em>".repeat(64)}`, `${"<em>".repeat(64)}t${"</em>".repeat(64)}`],
  [`${"<em>".repeat(65)}t${"</em>".repeat(65)}`, `${"<em>".repeat(64)}${"</em>".repeat(64)}`],
  ["<p>x</p>".repeat(20000), "<p>x</p>".repeat(16384)],
];

const securityCases = [
  ...imageCases.map(([value, expected]) => [`allowedImage ${String(value).slice(0, 40)}`, () => expect(allowedImage(value), expected)]),
  ["allowedImages holds the two illustrations", () => expect([...allowedImages], ["assets/news-course.svg", "assets/news-community.svg"])],
  ...bodyCases.map(([input, expected]) => [`sanitizeBody ${input.slice(0, 40)}`, () => expect(sanitizeBody(input), expected)]),
  [
    "articleDocument keeps only the paragraph under its own policy",
    () => {
      const text = articleDocument("<p>a</p><script>alert(1)</script>");
      expect(text.slice(0, 15), "<!doctype html>");
      expect(text.includes(`content="default-src 'none'; style-src 'unsafe-inline'"`), true);
      expect(text.endsWith("<body><p>a</p></body></html>"), true);
      expect(text.includes("<script"), false);
    },
  ],
];

if (document.documentElement.dataset.suite === "security") runCases(securityCases);
