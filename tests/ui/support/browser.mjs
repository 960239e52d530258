// Drives the launcher page in Debian's headless Chromium with a fake command bridge installed
// before the page runs. The fake records every call with its argument count and holds each
// answer until the test settles it; the page's clock is Playwright's, so polls fire only when a
// test moves time on.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startServer } from "./server.mjs";

export const bridgeName = "__TARNWHISTLE__";
export const screenshotFolder =
  process.env.TW_UI_SCREENSHOTS ?? fileURLToPath(new URL("../../../build/ui-screenshots/", import.meta.url));

// A generous bound for something that happens anyway; never part of a verdict on speed.
const patience = 15000;

// Playwright gives every launch a fresh temporary profile (its own --user-data-dir).
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const server = await startServer();
  return {
    browser,
    server,
    async close() {
      for (const entry of this.tabs?.values() ?? []) await entry.context.close();
      await browser.close();
      await server.close();
    },
  };
}

function installBridge(name) {
  if (window !== window.top) return;
  const pending = new Map();
  let next = 0;
  window[name] = {
    core: {
      invoke(...args) {
        next += 1;
        const id = next;
        const call = { id, command: args[0], argc: args.length };
        if (args.length > 1) call.argument = JSON.parse(JSON.stringify(args[1] ?? null));
        return new Promise((resolve, reject) => {
          pending.set(id, { resolve, reject });
          window.__twRecordCall(call);
        });
      },
    },
  };
  window.__twSettle = (id, ok, value) => {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (ok) entry.resolve(value);
    else entry.reject(value);
  };
}

// The fake bridge as the test sees it.
class Bridge {
  constructor(page) {
    this.page = page;
    this.calls = [];
    this.autos = new Map();
    this.waiters = [];
  }

  record(call) {
    call.taken = false;
    this.calls.push(call);
    this.settleAutomatically(call);
    for (const waiter of [...this.waiters]) waiter();
  }

  settleAutomatically(call) {
    const auto = this.autos.get(call.command);
    if (!auto || call.taken) return;
    call.taken = true;
    this.settle(call, auto.ok, auto.value).catch(() => {});
  }

  // Answers every call of `command` not yet taken, and every later one, at once.
  answerAlways(command, value) {
    this.autos.set(command, { ok: true, value });
    for (const call of this.calls) if (call.command === command) this.settleAutomatically(call);
  }

  refuseAlways(command, text) {
    this.autos.set(command, { ok: false, value: text });
    for (const call of this.calls) if (call.command === command) this.settleAutomatically(call);
  }

  commands() {
    return this.calls.map((call) => call.command);
  }

  // The oldest call of `command` that no test step has taken yet, waiting for it if needed.
  async take(command) {
    const find = () => this.calls.find((call) => call.command === command && !call.taken);
    let call = find();
    if (!call) {
      call = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          this.waiters = this.waiters.filter((w) => w !== waiter);
          reject(new Error(`no ${command} call; calls so far: ${this.commands().join(", ")}`));
        }, patience);
        const waiter = () => {
          const found = find();
          if (found) {
            clearTimeout(timer);
            this.waiters = this.waiters.filter((w) => w !== waiter);
            resolve(found);
          }
        };
        this.waiters.push(waiter);
      });
    }
    call.taken = true;
    return call;
  }

  async settle(call, ok, value) {
    await this.page.evaluate(([id, okay, answer]) => window.__twSettle(id, okay, answer), [call.id, ok, value]);
  }

  resolve(call, value) {
    return this.settle(call, true, value);
  }

  reject(call, text) {
    return this.settle(call, false, text);
  }

  // Takes the next call of `command` and answers it.
  async answer(command, value) {
    const call = await this.take(command);
    await this.resolve(call, value);
    return call;
  }

  async refuse(command, text) {
    const call = await this.take(command);
    await this.reject(call, text);
    return call;
  }

  // Waits until `command` has been called `times` times in all.
  async calledTimes(command, times) {
    const reached = () => this.count(command) >= times;
    if (reached()) return;
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${command} called ${this.count(command)} times, not ${times}`)), patience);
      const waiter = () => {
        if (!reached()) return;
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== waiter);
        resolve();
      };
      this.waiters.push(waiter);
    });
  }

  // Number of calls of `command` so far.
  count(command) {
    return this.calls.filter((call) => call.command === command).length;
  }
}

// A browser tab kept for a whole test file: creating one costs far more than loading the page
// again, so each test reuses the tab of its kind (with or without bridge and clock) and reloads it.
async function tab(session, bridge, clock) {
  const key = `${bridge}/${clock}`;
  session.tabs ??= new Map();
  if (session.tabs.has(key)) return session.tabs.get(key);
  const context = await session.browser.newContext({ locale: "fr-FR", timezoneId: "Pacific/Auckland" });
  const page = await context.newPage();
  const entry = { context, page, bridge: null };
  await page.exposeFunction("__twRecordCall", (call) => entry.bridge?.record(call));
  if (bridge) await page.addInitScript(installBridge, bridgeName);
  if (clock) {
    // The page's time stands still; only the test moves it.
    await page.clock.install({ time: new Date("2026-12-14T12:00:00Z") });
    await page.clock.pauseAt(new Date("2026-12-14T12:00:01Z"));
  }
  session.tabs.set(key, entry);
  return entry;
}

// Opens the page at `path` with the fake bridge (unless `bridge` is false) and the page clock
// (unless `clock` is false: the self-check pages keep real time and their own timers). Uncaught
// exceptions of the page are collected in `errors`; console errors are not, since the browser
// also logs there what its policy blocked, which is the intended outcome.
export async function openPage(session, { path = "/index.html", bridge = true, clock = true, viewport, reducedMotion } = {}) {
  const entry = await tab(session, bridge, clock);
  const { page } = entry;
  await page.goto("about:blank");
  entry.bridge = new Bridge(page);
  await page.setViewportSize(viewport ?? { width: 1280, height: 800 });
  await page.emulateMedia({ reducedMotion: reducedMotion ?? "no-preference" });
  const errors = [];
  const onError = (error) => errors.push(error);
  page.on("pageerror", onError);
  await page.goto(session.server.origin + path);
  return {
    page,
    bridge: entry.bridge,
    errors,
    close: async () => {
      page.off("pageerror", onError);
      entry.bridge = null;
      await page.goto("about:blank");
    },
  };
}

// Text, disabled and hidden state of the elements with the given ids.
export function readElements(page, ids) {
  return page.evaluate((list) => {
    const out = {};
    for (const id of list) {
      const node = document.getElementById(id);
      out[id] = { text: node.textContent, disabled: node.disabled === true, hidden: node.hidden };
    }
    return out;
  }, ids);
}

export const text = (page, id) => page.evaluate((key) => document.getElementById(key).textContent, id);

export async function screenshot(page, name) {
  mkdirSync(screenshotFolder, { recursive: true });
  await page.screenshot({ path: join(screenshotFolder, `${name}.png`), fullPage: false });
}

// Snapshot builders with the launcher core's usual values; tests override what they exercise.
export function launcherSnapshot({ capabilities, game, ...rest } = {}) {
  const all = capabilities === undefined ? true : capabilities;
  return {
    appVersion: "2.1.0",
    platform: "linux",
    configuration: {
      state: "production",
      message: "Distribution publique configurée : téléchargements HTTPS et publications signées.",
    },
    capabilities:
      typeof all === "object" ? all : { install: all, repair: all, launch: all, verify: all },
    game:
      game === null
        ? undefined
        : {
            state: "idle",
            stage: "initializing",
            message: "Aucune opération en cours.",
            installedVersion: null,
            availableVersion: null,
            downloaded: 0,
            total: 0,
            busy: false,
            canCancel: false,
            ...game,
          },
    ...rest,
  };
}

export function updateSnapshot(overrides = {}) {
  return {
    state: "idle",
    stage: "idle",
    message: "Mise à jour du launcher configurée.",
    installedVersion: "2.1.0",
    availableVersion: null,
    downloaded: 0,
    total: 0,
    busy: false,
    canCheck: true,
    canApply: false,
    ...overrides,
  };
}

export function article(overrides = {}) {
  return {
    id: "a1",
    title: "Ouverture du parcours",
    publishedAt: "2026-10-07",
    summary: "Le nouveau parcours ouvre ses portes.",
    category: "Parcours",
    bodyHtml: "<p>Bienvenue <strong>au club</strong>.</p>",
    image: null,
    ...overrides,
  };
}

export function newsSnapshot(overrides = {}) {
  return {
    source: "remote",
    status: "ready",
    fetchedAt: 1797000000,
    message: "Actualités mises à jour.",
    articles: [article()],
    ...overrides,
  };
}

// Answers the three start-up reads with ordinary values (news refresh left pending unless asked).
export async function answerStartup(bridge, { launcher = launcherSnapshot(), update = updateSnapshot(), news } = {}) {
  await bridge.answer("get_launcher_snapshot", launcher);
  await bridge.answer("get_launcher_update_snapshot", update);
  await bridge.answer("get_news_snapshot", news ?? newsSnapshot({ source: "cache", message: "Dernières actualités enregistrées." }));
}
