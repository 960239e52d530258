// The launcher update box and the readiness acknowledgement.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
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

const boxIds = ["update-message", "update-installed", "update-available", "update-stage", "update-download", "update-check", "update-apply"];
const failureMessage =
  "Impossible de lire l’état de mise à jour. Une opération déjà demandée peut continuer ; actualisez pour obtenir son résultat.";
const startFailure =
  "La mise à jour du launcher n’a pas pu démarrer. Fermez le jeu si une partie est ouverte, puis réessayez.";
const ackFailure =
  "Le démarrage de cette version n’a pas été confirmé. Fermez le launcher et utilisez son raccourci pour reprendre la mise à jour.";

// A page whose game and news sides answer at once, so a test deals with the update side alone.
async function updatePage() {
  const opened = await openPage(session);
  opened.bridge.answerAlways("get_launcher_snapshot", launcherSnapshot());
  opened.bridge.answerAlways("get_news_snapshot", newsSnapshot());
  opened.bridge.answerAlways("refresh_news", newsSnapshot());
  opened.bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
  return opened;
}

const settled = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

function progress(page) {
  return page.evaluate(() => {
    const bar = document.getElementById("update-progress");
    return { hidden: bar.hidden, hasValue: bar.hasAttribute("value"), value: bar.value, max: bar.max };
  });
}

describe("rendering", () => {
  test("an idle snapshot allows a check but not an apply", async () => {
    const { page, bridge, close } = await updatePage();
    try {
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot());
      await settled(page);
      const state = await readElements(page, boxIds);
      assert.deepEqual(
        Object.fromEntries(Object.entries(state).map(([id, v]) => [id, id.startsWith("update-c") || id === "update-apply" ? v.disabled : v.text])),
        {
          "update-message": "Mise à jour du launcher configurée.",
          "update-installed": "2.1.0",
          "update-available": "Non déterminée",
          "update-stage": "En attente",
          "update-download": "",
          "update-check": false,
          "update-apply": true,
        },
      );
      assert.equal((await progress(page)).hidden, true);
    } finally {
      await close();
    }
  });

  const stages = [
    ["checking", "Recherche d’une mise à jour"],
    ["manifest", "Lecture de la publication"],
    ["signature", "Vérification de la signature"],
    ["validating", "Validation de la publication"],
    ["archive", "Téléchargement du launcher"],
    ["download", "Téléchargement du launcher"],
    ["downloading", "Téléchargement du launcher"],
    ["verifying", "Vérification du téléchargement"],
    ["prepared", "Préparation terminée"],
    ["replacing", "Installation du launcher"],
    ["state-written", "Finalisation"],
    ["acknowledged", "Démarrage confirmé"],
    ["handoff", "Fermeture et réouverture du launcher"],
    ["recovery", "Reprise de la mise à jour"],
    ["complete", "Mise à jour terminée"],
    ["current", "Version à jour"],
    ["available", "Mise à jour disponible"],
    ["locking", "Mise à jour en cours"],
    ["waiting_ack", "Mise à jour en cours"],
    ["idle", "Mise à jour en cours"],
    ["constructor", "Mise à jour en cours"],
    [undefined, "Mise à jour en cours"],
  ];
  test("each busy snapshot's stage shows the box's own label, one poll after another", async () => {
    const { page, bridge, close } = await updatePage();
    try {
      for (const [stage, label] of stages) {
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, canCheck: false, stage }));
        await settled(page);
        assert.equal(await text(page, "update-stage"), label, `stage ${stage}`);
        await page.clock.runFor(500);
      }
    } finally {
      await close();
    }
  });

  const quiet = [
    ["idle", "En attente"],
    ["locking", "En attente"],
    ["recovery", "Reprise de la mise à jour"],
    ["current", "Version à jour"],
  ];
  for (const [stage, label] of quiet) {
    test(`a snapshot that is not busy at stage ${stage} shows ${label}`, async () => {
      const { page, bridge, close } = await updatePage();
      try {
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ stage, canCheck: false, message: "Message de l’hôte" }));
        await settled(page);
        const state = await readElements(page, ["update-stage", "update-message", "update-check", "update-apply"]);
        assert.equal(state["update-stage"].text, label);
        assert.equal(state["update-message"].text, "Message de l’hôte");
        assert.deepEqual([state["update-check"].disabled, state["update-apply"].disabled], [true, true]);
      } finally {
        await close();
      }
    });
  }

  const figures = [
    { downloaded: 1048576, total: 2097152, count: "1.0 / 2.0 Mio", bar: { value: 1048576, max: 2097152 } },
    { downloaded: 0, total: 0, count: "", bar: "indeterminate" },
    { downloaded: 4194304, total: 2097152, count: "4.0 / 2.0 Mio", bar: { value: 2097152, max: 2097152 } },
    { downloaded: 52429, total: 1048576, count: "0.1 / 1.0 Mio", bar: { value: 52429, max: 1048576 } },
  ];
  for (const row of figures) {
    test(`a busy snapshot with ${row.downloaded} of ${row.total} bytes`, async () => {
      const { page, bridge, close } = await updatePage();
      try {
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, stage: "checking", canCheck: false, ...row }));
        await settled(page);
        const state = await readElements(page, ["update-download", "update-stage", "update-check", "update-apply"]);
        assert.equal(state["update-download"].text, row.count);
        assert.equal(state["update-stage"].text, "Recherche d’une mise à jour");
        assert.deepEqual([state["update-check"].disabled, state["update-apply"].disabled], [true, true]);
        const bar = await progress(page);
        if (row.bar === "indeterminate") assert.deepEqual([bar.hidden, bar.hasValue], [false, false]);
        else assert.deepEqual({ hidden: bar.hidden, value: bar.value, max: bar.max }, { hidden: false, ...row.bar });
      } finally {
        await close();
      }
    });
  }

  test("an available version enables the apply button", async () => {
    const { page, bridge, close } = await updatePage();
    try {
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ state: "available", stage: "available", availableVersion: "1.1.0", canApply: true }));
      await settled(page);
      const state = await readElements(page, ["update-available", "update-check", "update-apply"]);
      assert.equal(state["update-available"].text, "1.1.0");
      assert.deepEqual([state["update-check"].disabled, state["update-apply"].disabled], [false, false]);
      await page.click("#configuration-button");
      await screenshot(page, "update-available");
    } finally {
      await close();
    }
  });
});

describe("polling and failures", () => {
  test("busy snapshots poll every 500 ms for the update only; the end of the update asks for the game once", async () => {
    const { page, bridge, close } = await updatePage();
    try {
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, stage: "manifest", canCheck: false }));
      await bridge.calledTimes("acknowledge_launcher_ready", 1);
      await settled(page);
      const before = bridge.calls.length;
      await page.clock.runFor(499);
      assert.equal(bridge.calls.length, before);
      await page.clock.runFor(1);
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, stage: "signature", canCheck: false }));
      assert.deepEqual(bridge.calls.slice(before).map((c) => c.command), ["get_launcher_update_snapshot"]);
      await page.clock.runFor(500);
      const games = bridge.count("get_launcher_snapshot");
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ state: "current", stage: "current", message: "Le launcher est à jour." }));
      await bridge.calledTimes("get_launcher_snapshot", games + 1);
      await settled(page);
      const state = await readElements(page, ["update-check", "update-apply", "update-message"]);
      assert.deepEqual([state["update-check"].disabled, state["update-apply"].disabled], [false, true]);
      const quiet = bridge.calls.length;
      await page.clock.runFor(10000);
      assert.equal(bridge.calls.length, quiet);
      assert.equal(bridge.count("get_launcher_snapshot"), games + 1);
    } finally {
      await close();
    }
  });

  const invalid = [
    ["a refusal", (b, c) => b.reject(c, "Launcher update state unavailable")],
    ["no answer", (b, c) => b.resolve(c, null)],
    ["busy missing", (b, c) => b.resolve(c, { ...updateSnapshot(), busy: undefined })],
    ["canCheck as text", (b, c) => b.resolve(c, { ...updateSnapshot(), canCheck: "true" })],
    ["canApply as number", (b, c) => b.resolve(c, { ...updateSnapshot(), canApply: 0 })],
    ["a number", (b, c) => b.resolve(c, 7)],
  ];
  for (const [name, settle] of invalid) {
    test(`${name} shows the box's failure, without its own text, and ends the polling`, async () => {
      const { page, bridge, close } = await updatePage();
      try {
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, stage: "archive", downloaded: 1, total: 2, canCheck: false }));
        await page.clock.runFor(500);
        await settle(bridge, await bridge.take("get_launcher_update_snapshot"));
        await settled(page);
        const state = await readElements(page, boxIds);
        assert.deepEqual(
          [state["update-installed"].text, state["update-available"].text, state["update-stage"].text, state["update-download"].text, state["update-message"].text],
          ["État inconnu", "État inconnu", "État indisponible", "", failureMessage],
        );
        assert.deepEqual([state["update-check"].disabled, state["update-apply"].disabled], [true, true]);
        assert.equal((await progress(page)).hidden, true);
        const count = bridge.count("get_launcher_update_snapshot");
        await page.clock.runFor(5000);
        assert.equal(bridge.count("get_launcher_update_snapshot"), count);
        // The game panel is untouched by the update side's failure.
        assert.equal(await page.isDisabled("#install"), false);
      } finally {
        await close();
      }
    });
  }

  const older = [
    ["a quiet answer", (b, c) => b.resolve(c, updateSnapshot({ message: "Ancien" }))],
    ["a refusal", (b, c) => b.reject(c, "Launcher update state unavailable")],
  ];
  for (const [name, settle] of older) {
    test(`the older request's ${name}, arriving last, is dropped`, async () => {
      const { page, bridge, close } = await updatePage();
      try {
        const first = await bridge.take("get_launcher_update_snapshot");
        await page.waitForFunction(() => !document.getElementById("refresh").disabled);
        await page.click("#refresh");
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, stage: "archive", message: "Nouveau", canCheck: false }));
        await settled(page);
        await settle(bridge, first);
        await settled(page);
        assert.equal(await text(page, "update-message"), "Nouveau");
        assert.equal(await text(page, "update-stage"), "Téléchargement du launcher");
        const count = bridge.count("get_launcher_update_snapshot");
        await page.clock.runFor(500);
        assert.equal(bridge.count("get_launcher_update_snapshot"), count + 1);
      } finally {
        await close();
      }
    });
  }
});

describe("update requests", () => {
  for (const [button, operation] of [["#update-check", "check"], ["#update-apply", "apply"]]) {
    test(`${button} sends start_launcher_update with exactly {"operation":"${operation}"} and refreshes both snapshots`, async () => {
      const { page, bridge, close } = await updatePage();
      try {
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ canApply: true }));
        await settled(page);
        assert.equal(bridge.count("start_launcher_update"), 0);
        const games = bridge.count("get_launcher_snapshot");
        await page.click("#configuration-button");
        await page.click(button);
        const call = await bridge.take("start_launcher_update");
        assert.equal(call.argc, 2);
        assert.equal(JSON.stringify(call.argument), `{"operation":"${operation}"}`);
        const inFlight = await readElements(page, ["update-check", "update-apply", "install", "verify", "repair", "launch", "cancel"]);
        for (const [id, v] of Object.entries(inFlight)) assert.equal(v.disabled, true, id);
        // A second click while the request is in flight sends nothing.
        await page.evaluate(() => document.getElementById("update-check").click());
        await page.click("#update-apply", { force: true });
        await bridge.resolve(call, { accepted: true });
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, stage: "locking", canCheck: false, message: "Vérification de la mise à jour du launcher…" }));
        await bridge.calledTimes("get_launcher_snapshot", games + 1);
        await settled(page);
        assert.equal(bridge.count("start_launcher_update"), 1);
        assert.equal(await text(page, "update-message"), "Vérification de la mise à jour du launcher…");
      } finally {
        await close();
      }
    });
  }

  const refusals = [
    ["a refusal", (b, c) => b.reject(c, "Check launcher update before applying")],
    ["accepted false", (b, c) => b.resolve(c, { accepted: false })],
    ["no answer", (b, c) => b.resolve(c, null)],
  ];
  for (const [name, settle] of refusals) {
    test(`${name} leaves the start failure text after both refreshed snapshots`, async () => {
      const { page, bridge, close } = await updatePage();
      try {
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot());
        await settled(page);
        await page.click("#configuration-button");
        await page.click("#update-check");
        await settle(bridge, await bridge.take("start_launcher_update"));
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot());
        await page.waitForFunction((t) => document.getElementById("update-message").textContent === t, startFailure);
        assert.equal(await page.isDisabled("#update-check"), false);
        assert.equal(await page.isDisabled("#install"), false);
      } finally {
        await close();
      }
    });
  }

  test("a request waits for the game snapshot as well before it shows its failure", async () => {
    const opened = await openPage(session);
    const { page, bridge, close } = opened;
    try {
      bridge.answerAlways("get_news_snapshot", newsSnapshot());
      bridge.answerAlways("refresh_news", newsSnapshot());
      bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
      await bridge.answer("get_launcher_snapshot", launcherSnapshot());
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot());
      await settled(page);
      await page.click("#configuration-button");
      await page.click("#update-check");
      await bridge.refuse("start_launcher_update", "Launcher update already running");
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot());
      await settled(page);
      assert.equal(await text(page, "update-message"), "Mise à jour du launcher configurée.");
      await bridge.answer("get_launcher_snapshot", launcherSnapshot());
      await settled(page);
      assert.equal(await text(page, "update-message"), startFailure);
    } finally {
      await close();
    }
  });
});

describe("readiness acknowledgement", () => {
  for (const order of [["get_launcher_snapshot", "get_launcher_update_snapshot"], ["get_launcher_update_snapshot", "get_launcher_snapshot"]]) {
    test(`sent once, without argument, after ${order.join(" then ")}, while the news is pending`, async () => {
      const { page, bridge, close } = await openPage(session);
      try {
        const answers = { get_launcher_snapshot: launcherSnapshot(), get_launcher_update_snapshot: updateSnapshot({ busy: true, state: "recovery", stage: "waiting_ack", canCheck: false }) };
        await bridge.answer(order[0], answers[order[0]]);
        await settled(page);
        assert.equal(bridge.count("acknowledge_launcher_ready"), 0);
        await bridge.answer(order[1], answers[order[1]]);
        const call = await bridge.take("acknowledge_launcher_ready");
        assert.equal(call.argc, 1);
        // The stored news snapshot has not been answered yet.
        assert.equal(bridge.count("refresh_news"), 0);
        await bridge.resolve(call, { accepted: true });
        for (let poll = 0; poll < 3; poll += 1) {
          await page.clock.runFor(500);
          await bridge.answer("get_launcher_update_snapshot", answers.get_launcher_update_snapshot);
        }
        await bridge.answer("get_news_snapshot", newsSnapshot());
        await bridge.answer("refresh_news", newsSnapshot());
        await page.click("#refresh");
        await bridge.answer("get_launcher_snapshot", launcherSnapshot());
        await bridge.answer("get_launcher_update_snapshot", updateSnapshot());
        await settled(page);
        assert.equal(bridge.count("acknowledge_launcher_ready"), 1);
      } finally {
        await close();
      }
    });
  }

  test("a failed acknowledgement shows its message once and is never repeated", async () => {
    const { page, bridge, close } = await updatePage();
    try {
      bridge.autos.delete("acknowledge_launcher_ready");
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: true, stage: "waiting_ack", canCheck: false, message: "La mise à jour du launcher est en cours de finalisation." }));
      await bridge.refuse("acknowledge_launcher_ready", "Launcher acknowledgement token mismatch");
      await settled(page);
      assert.equal(await text(page, "update-message"), ackFailure);
      await page.clock.runFor(500);
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot({ busy: false, stage: "current", message: "Le launcher est à jour." }));
      await settled(page);
      assert.equal(await text(page, "update-message"), "Le launcher est à jour.");
      assert.equal(bridge.count("acknowledge_launcher_ready"), 1);
    } finally {
      await close();
    }
  });

  test("no acknowledgement while either first snapshot has failed", async () => {
    const { page, bridge, close } = await openPage(session);
    try {
      bridge.answerAlways("get_news_snapshot", newsSnapshot());
      bridge.answerAlways("refresh_news", newsSnapshot());
      await bridge.answer("get_launcher_snapshot", launcherSnapshot());
      await bridge.refuse("get_launcher_update_snapshot", "Launcher update state unavailable");
      await settled(page);
      await page.clock.runFor(5000);
      assert.equal(bridge.count("acknowledge_launcher_ready"), 0);
      await page.click("#refresh");
      await bridge.answer("get_launcher_snapshot", launcherSnapshot());
      await bridge.answer("get_launcher_update_snapshot", updateSnapshot());
      await bridge.calledTimes("acknowledge_launcher_ready", 1);
    } finally {
      await close();
    }
  });
});
