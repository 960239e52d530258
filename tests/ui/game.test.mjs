// The game panel: start-up requests, capabilities, stage labels, download figures, polling,
// overtaken answers, game requests and their refusals, failures and navigation.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  answerStartup,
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

const gameIds = ["install", "verify", "repair", "launch", "cancel"];

// A page whose update and news sides answer at once, so a test deals with the game side alone.
async function gamePage(options) {
  const opened = await openPage(session, options);
  opened.bridge.answerAlways("get_launcher_update_snapshot", updateSnapshot());
  opened.bridge.answerAlways("get_news_snapshot", newsSnapshot());
  opened.bridge.answerAlways("refresh_news", newsSnapshot());
  opened.bridge.answerAlways("acknowledge_launcher_ready", { accepted: true });
  return opened;
}

async function settled(page) {
  // One task turn: every answer settled before it has been rendered when this returns.
  await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}

async function progress(page, id) {
  return page.evaluate((key) => {
    const bar = document.getElementById(key);
    return { hidden: bar.hidden, hasValue: bar.hasAttribute("value"), value: bar.value, max: bar.max };
  }, id);
}

describe("start-up", () => {
  test("sends the three reads in order, each without an argument object, and starts no work", async () => {
    const { page, bridge, close } = await openPage(session);
    try {
      await answerStartup(bridge);
      await bridge.answer("acknowledge_launcher_ready", { accepted: true });
      await bridge.take("refresh_news");
      const first = bridge.calls.slice(0, 3).map(({ command, argc }) => [command, argc]);
      assert.deepEqual(first, [
        ["get_launcher_snapshot", 1],
        ["get_launcher_update_snapshot", 1],
        ["get_news_snapshot", 1],
      ]);
      await page.clock.runFor(5000);
      const started = bridge.commands().filter((c) => c.startsWith("start_") || c.startsWith("cancel_"));
      assert.deepEqual(started, []);
    } finally {
      await close();
    }
  });

  test("before any answer the page shows its load state", async () => {
    const { page, close } = await openPage(session);
    try {
      const state = await readElements(page, [...gameIds, "update-check", "update-apply", "refresh", "empty"]);
      for (const id of [...gameIds, "update-check", "update-apply"]) assert.equal(state[id].disabled, true, id);
      assert.equal(state.cancel.hidden, true);
      assert.equal(state.empty.hidden, true);
      assert.equal(await text(page, "version"), "Launcher · chargement");
      assert.equal((await progress(page, "game-progress")).hidden, true);
      await screenshot(page, "load-state");
    } finally {
      await close();
    }
  });

  test("outside the host the page shows the failure rendering and keeps every game button disabled", async () => {
    const { page, errors, close } = await openPage(session, { bridge: false });
    try {
      await page.waitForFunction(() => document.getElementById("version").textContent !== "Launcher · chargement");
      const state = await readElements(page, [...gameIds, "version", "actions-reason", "game-stage", "update-message", "refresh"]);
      for (const id of gameIds) assert.equal(state[id].disabled, true, id);
      assert.equal(state.version.text, "Launcher · connexion indisponible");
      assert.equal(state["game-stage"].text, "État du launcher indisponible");
      assert.equal(
        state["update-message"].text,
        "Impossible de lire l’état de mise à jour. Une opération déjà demandée peut continuer ; actualisez pour obtenir son résultat.",
      );
      assert.match(await text(page, "status"), /navigateur.*connexion au launcher est indisponible.*Ouvrez l’application/);
      assert.equal(state.refresh.disabled, false);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("capabilities", () => {
  const rows = [
    { name: "all true", caps: { install: true, verify: true, repair: true, launch: true }, enabled: ["install", "verify", "repair", "launch"], reason: "Le launcher se fermera quand le démarrage local du jeu sera confirmé." },
    { name: "launch false", caps: { install: true, verify: true, repair: true, launch: false }, enabled: ["install", "verify", "repair"], reason: "Le lancement du jeu est indisponible avec cette configuration." },
    { name: "all false", caps: { install: false, verify: false, repair: false, launch: false }, enabled: [], reason: "Le lancement du jeu est indisponible avec cette configuration." },
    { name: "truthy non-booleans", caps: { install: 1, verify: "true", repair: {}, launch: "yes" }, enabled: [], reason: "Le lancement du jeu est indisponible avec cette configuration." },
    { name: "only verify", caps: { install: false, verify: true, repair: false, launch: false }, enabled: ["verify"], reason: "Le lancement du jeu est indisponible avec cette configuration." },
    { name: "all true but busy", caps: { install: true, verify: true, repair: true, launch: true }, busy: true, enabled: [], reason: "Une opération est en cours." },
    { name: "empty capabilities", caps: {}, enabled: [], reason: "Le lancement du jeu est indisponible avec cette configuration." },
  ];
  for (const row of rows) {
    test(`enables exactly what the answer allows: ${row.name}`, async () => {
      const { page, bridge, close } = await gamePage();
      try {
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ capabilities: row.caps, game: { busy: row.busy === true } }));
        await settled(page);
        const state = await readElements(page, [...gameIds, "play-reason"]);
        const enabled = gameIds.filter((id) => !state[id].disabled);
        assert.deepEqual(enabled, row.enabled);
        assert.equal(state["play-reason"].text, row.reason);
        assert.equal(state.cancel.hidden, true);
      } finally {
        await close();
      }
    });
  }
});

describe("stage labels", () => {
  const labels = [
    ["initializing", "Préparation"],
    ["recovering", "Lecture et récupération de la dernière installation"],
    ["trust", "Vérification de la configuration"],
    ["integrity", "Vérification des fichiers du jeu"],
    ["space", "Vérification de l’espace disponible"],
    ["finalizing", "Finalisation des fichiers"],
    ["committing", "Activation de la publication"],
    ["idle", "En attente"],
    ["bootstrap", "Préparation"],
    ["configuration", "Configuration"],
    ["locking", "Vérification des opérations en cours"],
    ["manifest", "Lecture de la publication"],
    ["signature", "Vérification de la signature"],
    ["validating", "Validation de la publication"],
    ["archive", "Téléchargement du jeu"],
    ["extracting", "Installation des fichiers"],
    ["verifying", "Vérification des fichiers"],
    ["commit", "Activation de la publication"],
    ["complete", "Opération terminée"],
    ["ready", "Installation vérifiée"],
    ["cancelled", "Opération annulée"],
    ["error", "Opération interrompue"],
    ["launching", "Démarrage du jeu"],
    ["waiting_ack", "Préparation du jeu"],
    ["started", "Jeu ouvert"],
    ["unknown-stage", "Traitement par le launcher"],
    ["toString", "Traitement par le launcher"],
    ["", "Traitement par le launcher"],
    [null, "Traitement par le launcher"],
  ];

  test("each busy answer's stage shows its label, one poll after another", async () => {
    const { page, bridge, close } = await gamePage();
    try {
      for (const [stage, label] of labels) {
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true, stage } }));
        await settled(page);
        assert.equal(await text(page, "game-stage"), label, `stage ${stage}`);
        await page.clock.runFor(500);
      }
    } finally {
      await close();
    }
  });

  const reasons = [
    { stage: "launching", busy: true, canCancel: true, reason: "Le jeu démarre. Le launcher attend sa confirmation.", cancel: "shown" },
    { stage: "waiting_ack", busy: true, canCancel: false, reason: "Le jeu démarre. Le launcher attend sa confirmation.", cancel: "hidden" },
    { stage: "waiting_ack", busy: false, canCancel: false, reason: "Le jeu démarre. Le launcher attend sa confirmation.", cancel: "hidden" },
    { stage: "archive", busy: true, canCancel: true, reason: "Une opération est en cours.", cancel: "shown" },
    { stage: "archive", busy: true, canCancel: "true", reason: "Une opération est en cours.", cancel: "hidden" },
    { stage: "ready", busy: false, canCancel: true, reason: "Le launcher se fermera quand le démarrage local du jeu sera confirmé.", cancel: "hidden" },
  ];
  for (const row of reasons) {
    test(`play reason and Annuler for stage ${row.stage}, busy ${row.busy}, canCancel ${row.canCancel}`, async () => {
      const { page, bridge, close } = await gamePage();
      try {
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: row }));
        await settled(page);
        const state = await readElements(page, ["play-reason", "cancel", "launch"]);
        assert.equal(state["play-reason"].text, row.reason);
        assert.equal(state.cancel.hidden, row.cancel === "hidden");
        assert.equal(state.cancel.disabled, row.cancel === "hidden");
        assert.equal(state.launch.disabled, row.busy === true);
      } finally {
        await close();
      }
    });
  }
});

describe("download figures", () => {
  const rows = [
    { busy: true, downloaded: 10, total: 20, count: "0.0 / 0.0 Mio", bar: { value: 10, max: 20 } },
    { busy: true, downloaded: 0, total: 0, count: "", bar: "indeterminate" },
    { busy: true, downloaded: 5000, total: 0, count: "", bar: "indeterminate" },
    { busy: true, downloaded: 1048576, total: 2097152, count: "1.0 / 2.0 Mio", bar: { value: 1048576, max: 2097152 } },
    { busy: true, downloaded: 262144, total: 1048576, count: "0.3 / 1.0 Mio", bar: { value: 262144, max: 1048576 } },
    { busy: true, downloaded: 786432, total: 104805376, count: "0.8 / 100.0 Mio", bar: { value: 786432, max: 104805376 } },
    { busy: true, downloaded: 3145728, total: 2097152, count: "3.0 / 2.0 Mio", bar: { value: 2097152, max: 2097152 } },
    { busy: true, downloaded: 0, total: 1, count: "0.0 / 0.0 Mio", bar: { value: 0, max: 1 } },
    { busy: false, downloaded: 10, total: 20, count: "", bar: "hidden" },
  ];
  for (const row of rows) {
    test(`busy ${row.busy}, ${row.downloaded} of ${row.total} bytes`, async () => {
      const { page, bridge, close } = await gamePage();
      try {
        // A count from an earlier answer must not linger.
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true, stage: "archive", downloaded: 7340032, total: 7340032 } }));
        await settled(page);
        await page.clock.runFor(500);
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: row.busy, stage: "archive", downloaded: row.downloaded, total: row.total } }));
        await settled(page);
        assert.equal(await text(page, "download-count"), row.count);
        const bar = await progress(page, "game-progress");
        if (row.bar === "hidden") {
          assert.equal(bar.hidden, true);
        } else if (row.bar === "indeterminate") {
          assert.deepEqual([bar.hidden, bar.hasValue], [false, false]);
        } else {
          assert.deepEqual({ hidden: bar.hidden, value: bar.value, max: bar.max }, { hidden: false, ...row.bar });
        }
      } finally {
        await close();
      }
    });
  }
});

describe("polling", () => {
  test("a busy answer asks again 500 ms later, for the game snapshot only; a quiet answer ends it", async () => {
    const { page, bridge, close } = await gamePage();
    try {
      await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true, stage: "archive" } }));
      await settled(page);
      await bridge.calledTimes("acknowledge_launcher_ready", 1);
      const before = bridge.calls.length;
      await page.clock.runFor(499);
      assert.equal(bridge.calls.length, before);
      await page.clock.runFor(1);
      await bridge.take("get_launcher_snapshot").then((call) => bridge.resolve(call, launcherSnapshot({ game: { busy: true, stage: "extracting" } })));
      assert.deepEqual(bridge.calls.slice(before).map((c) => c.command), ["get_launcher_snapshot"]);
      await settled(page);
      assert.equal(await text(page, "game-stage"), "Installation des fichiers");
      await page.clock.runFor(500);
      await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: false, stage: "ready" } }));
      await settled(page);
      const quiet = bridge.calls.length;
      await page.clock.runFor(10000);
      assert.equal(bridge.calls.length, quiet);
      assert.equal(bridge.count("refresh_news"), 1);
    } finally {
      await close();
    }
  });

  test("a failed poll ends the polling until a new request", async () => {
    const { page, bridge, close } = await gamePage();
    try {
      await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true } }));
      await page.clock.runFor(500);
      await bridge.refuse("get_launcher_snapshot", "Runtime state unavailable");
      await settled(page);
      const after = bridge.count("get_launcher_snapshot");
      await page.clock.runFor(5000);
      assert.equal(bridge.count("get_launcher_snapshot"), after);
      assert.equal(await text(page, "actions-reason"), "État indisponible. Une opération déjà demandée peut continuer ; actualisez pour obtenir son résultat.");
    } finally {
      await close();
    }
  });
});

describe("overtaken answers", () => {
  const older = [
    { name: "a quiet answer", settle: (bridge, call) => bridge.resolve(call, launcherSnapshot({ game: { busy: false, stage: "ready", message: "Ancien" } })) },
    { name: "a refusal", settle: (bridge, call) => bridge.reject(call, "Runtime state unavailable") },
    { name: "an invalid answer", settle: (bridge, call) => bridge.resolve(call, {}) },
  ];
  for (const row of older) {
    test(`the older request's ${row.name}, arriving last, is dropped`, async () => {
      const { page, bridge, close } = await gamePage();
      try {
        const first = await bridge.take("get_launcher_snapshot");
        await page.waitForFunction(() => !document.getElementById("refresh").disabled);
        await page.click("#refresh");
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true, stage: "archive", message: "Téléchargement…", downloaded: 1048576, total: 2097152 } }));
        await settled(page);
        await row.settle(bridge, first);
        await settled(page);
        const state = await readElements(page, ["game-stage", "actions-reason", "download-count", "version"]);
        assert.equal(state["game-stage"].text, "Téléchargement du jeu");
        assert.equal(state["actions-reason"].text, "Téléchargement…");
        assert.equal(state["download-count"].text, "1.0 / 2.0 Mio");
        assert.equal(state.version.text, "Launcher 2.1.0");
        // Only the newer busy answer armed a poll: exactly one request follows.
        const count = bridge.count("get_launcher_snapshot");
        await page.clock.runFor(500);
        assert.equal(bridge.count("get_launcher_snapshot"), count + 1);
      } finally {
        await close();
      }
    });
  }
});

describe("game requests", () => {
  const buttons = [
    { id: "install", command: "start_game_operation", argc: 2, argument: { operation: "install" }, accepted: "Opération demandée au launcher…" },
    { id: "verify", command: "start_game_operation", argc: 2, argument: { operation: "verify" }, accepted: "Opération demandée au launcher…" },
    { id: "repair", command: "start_game_operation", argc: 2, argument: { operation: "repair" }, accepted: "Opération demandée au launcher…" },
    { id: "launch", command: "start_game_operation", argc: 2, argument: { operation: "launch" }, accepted: "Opération demandée au launcher…" },
    { id: "cancel", command: "cancel_game_operation", argc: 1, argument: undefined, accepted: "Annulation demandée. Attente du résultat du launcher…" },
  ];
  for (const row of buttons) {
    test(`${row.id} sends ${row.command} with exactly its argument, then one follow-up snapshot`, async () => {
      const { page, bridge, close } = await gamePage();
      try {
        const busy = row.id === "cancel";
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy, canCancel: busy, stage: busy ? "archive" : "ready" } }));
        await settled(page);
        await page.click(`#${row.id}`);
        const call = await bridge.take(row.command);
        assert.equal(call.argc, row.argc);
        assert.deepEqual(call.argument, row.argument);
        const inFlight = await readElements(page, gameIds);
        for (const id of gameIds) assert.equal(inFlight[id].disabled, true, id);
        await bridge.resolve(call, { accepted: true });
        await settled(page);
        assert.equal(await text(page, "actions-reason"), row.accepted);
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { busy: true, canCancel: true, stage: "trust", message: "Vérification de la confiance locale…" } }));
        await settled(page);
        assert.equal(await text(page, "actions-reason"), "Vérification de la confiance locale…");
      } finally {
        await close();
      }
    });
  }

  const outcomes = [
    { name: "a French refusal", settle: (b, c) => b.reject(c, "Une opération est déjà en cours."), notice: "Une opération est déjà en cours." },
    { name: "an English refusal", settle: (b, c) => b.reject(c, "Launcher update blocks game operations"), notice: "Launcher update blocks game operations" },
    { name: "an empty refusal", settle: (b, c) => b.reject(c, ""), notice: "Aucune opération en cours." },
    { name: "a refusal without text", settle: (b, c) => b.reject(c, null), notice: "Opération refusée." },
    { name: "a rejection carrying a message", settle: (b, c) => b.reject(c, { message: "Message propre" }), notice: "Message propre" },
    { name: "accepted false", settle: (b, c) => b.resolve(c, { accepted: false }), notice: "Le launcher n’a pas accepté cette opération." },
    { name: "accepted as text", settle: (b, c) => b.resolve(c, { accepted: "true" }), notice: "Le launcher n’a pas accepté cette opération." },
    { name: "no answer", settle: (b, c) => b.resolve(c, null), notice: "Le launcher n’a pas accepté cette opération." },
  ];
  for (const row of outcomes) {
    test(`${row.name} stands in the notice after the follow-up snapshot`, async () => {
      const { page, bridge, close } = await gamePage();
      try {
        await bridge.answer("get_launcher_snapshot", launcherSnapshot());
        await settled(page);
        await page.click("#install");
        await row.settle(bridge, await bridge.take("start_game_operation"));
        await bridge.answer("get_launcher_snapshot", launcherSnapshot());
        await settled(page);
        assert.equal(await text(page, "actions-reason"), row.notice);
        assert.equal(await page.isDisabled("#install"), false);
      } finally {
        await close();
      }
    });
  }

  test("while a request is in flight, presses send nothing and renderings keep the buttons disabled", async () => {
    const { page, bridge, close } = await gamePage();
    try {
      await bridge.answer("get_launcher_snapshot", launcherSnapshot());
      await settled(page);
      await page.click("#install");
      const call = await bridge.take("start_game_operation");
      await page.click("#verify", { force: true });
      await page.evaluate(() => document.getElementById("repair").click());
      // A snapshot rendered meanwhile (here from "Actualiser") must not re-enable them.
      await page.click("#refresh");
      await bridge.answer("get_launcher_snapshot", launcherSnapshot());
      await settled(page);
      const state = await readElements(page, gameIds);
      for (const id of gameIds) assert.equal(state[id].disabled, true, id);
      assert.equal(bridge.count("start_game_operation"), 1);
      await bridge.resolve(call, { accepted: true });
      await bridge.answer("get_launcher_snapshot", launcherSnapshot());
      await settled(page);
      assert.equal(await page.isDisabled("#verify"), false);
    } finally {
      await close();
    }
  });

  test("without a bridge a request ends with the connection text after its follow-up", async () => {
    const { page, bridge, close } = await gamePage();
    try {
      await bridge.answer("get_launcher_snapshot", launcherSnapshot());
      await settled(page);
      await page.evaluate(() => {
        window.__twSaved = window.__TARNWHISTLE__;
        delete window.__TARNWHISTLE__;
      });
      await page.click("#install");
      await page.waitForFunction(() => document.getElementById("actions-reason").textContent === "Connexion au launcher indisponible.");
      assert.equal(await text(page, "version"), "Launcher · connexion indisponible");
    } finally {
      await close();
    }
  });
});

describe("answers and failures", () => {
  const invalid = [
    ["a refusal", (b, c) => b.reject(c, "Runtime state unavailable")],
    ["no answer", (b, c) => b.resolve(c, null)],
    ["an answer without configuration", (b, c) => b.resolve(c, { ...launcherSnapshot(), configuration: undefined })],
    ["an answer without capabilities", (b, c) => b.resolve(c, { ...launcherSnapshot(), capabilities: null })],
    ["a text answer", (b, c) => b.resolve(c, "ok")],
  ];
  for (const [name, settle] of invalid) {
    test(`${name} gives the failure rendering, never its own text, and keeps the news cards`, async () => {
      const { page, bridge, close } = await gamePage();
      try {
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: { installedVersion: "1.0.0", busy: true, stage: "archive", downloaded: 5, total: 10 } }));
        await page.waitForFunction(() => document.querySelectorAll(".news-card").length === 1);
        await page.clock.runFor(500);
        await settle(bridge, await bridge.take("get_launcher_snapshot"));
        await settled(page);
        const state = await readElements(page, [
          ...gameIds, "version", "configuration-message", "platform", "installed-version", "available-version",
          "game-stage", "download-count", "distribution-state", "configuration-operations", "actions-reason", "play-reason",
        ]);
        for (const id of gameIds) assert.equal(state[id].disabled, true, id);
        assert.equal(state.cancel.hidden, true);
        assert.deepEqual(
          Object.fromEntries(Object.entries(state).filter(([id]) => !gameIds.includes(id)).map(([id, v]) => [id, v.text])),
          {
            version: "Launcher · connexion indisponible",
            "configuration-message": "Configuration indisponible : actualisez depuis l’application.",
            platform: "Non déterminée",
            "installed-version": "État inconnu",
            "available-version": "État inconnu",
            "game-stage": "État du launcher indisponible",
            "download-count": "",
            "distribution-state": "État inconnu",
            "configuration-operations": "L’état des opérations n’est pas connu. Une opération déjà demandée peut continuer dans le launcher ; actualisez pour obtenir son résultat.",
            "actions-reason": "État indisponible. Une opération déjà demandée peut continuer ; actualisez pour obtenir son résultat.",
            "play-reason": "Une opération est en cours.",
          },
        );
        assert.equal((await progress(page, "game-progress")).hidden, true);
        assert.equal(await page.locator(".news-card").count(), 1);
        const count = bridge.count("get_launcher_snapshot");
        await page.clock.runFor(5000);
        assert.equal(bridge.count("get_launcher_snapshot"), count);
      } finally {
        await close();
      }
    });
  }

  test("an answer without a game object disables the game buttons and still fills the configuration", async () => {
    const { page, bridge, close } = await gamePage();
    try {
      await bridge.answer("get_launcher_snapshot", launcherSnapshot({ game: null, appVersion: "2.2.0" }));
      await bridge.calledTimes("acknowledge_launcher_ready", 1);
      const state = await readElements(page, [...gameIds, "version", "actions-reason", "game-stage", "installed-version"]);
      for (const id of gameIds) assert.equal(state[id].disabled, true, id);
      assert.equal(state.version.text, "Launcher 2.2.0");
      assert.equal(state["actions-reason"].text, "Distribution publique configurée : téléchargements HTTPS et publications signées.");
      assert.equal(state["game-stage"].text, "En attente");
      assert.equal(state["installed-version"].text, "Non déterminée");
      const count = bridge.count("get_launcher_snapshot");
      await page.clock.runFor(5000);
      assert.equal(bridge.count("get_launcher_snapshot"), count);
    } finally {
      await close();
    }
  });

  const configurations = [
    { state: "production", platform: "windows", label: "Windows", distribution: "Distribution publique configurée : téléchargements HTTPS et publications signées.", operations: "Le launcher vérifie les fichiers avant le lancement et se ferme après confirmation du démarrage local. La connexion au serveur du jeu est une étape distincte." },
    { state: "unconfigured", platform: "linux", label: "Linux", distribution: "Non configurée", operations: "Les opérations du jeu exigent une distribution vérifiée. Aucun service public n’est provisionné." },
    { state: "something-new", platform: "macos", label: "macOS", distribution: "Distribution publique configurée : téléchargements HTTPS et publications signées.", operations: "Le launcher vérifie les fichiers avant le lancement et se ferme après confirmation du démarrage local. La connexion au serveur du jeu est une étape distincte." },
    { state: "Unconfigured", platform: "Windows", label: "Non déterminée", distribution: "Distribution publique configurée : téléchargements HTTPS et publications signées.", operations: "Le launcher vérifie les fichiers avant le lancement et se ferme après confirmation du démarrage local. La connexion au serveur du jeu est une étape distincte." },
  ];
  for (const row of configurations) {
    test(`configuration state ${row.state} on ${row.platform}`, async () => {
      const { page, bridge, close } = await gamePage();
      try {
        const message = "Distribution publique configurée : téléchargements HTTPS et publications signées.";
        await bridge.answer("get_launcher_snapshot", launcherSnapshot({
          platform: row.platform,
          configuration: { state: row.state, message },
          game: { installedVersion: "", availableVersion: "1.4.0" },
        }));
        await settled(page);
        const state = await readElements(page, ["platform", "distribution-state", "configuration-operations", "configuration-message", "installed-version", "available-version"]);
        assert.equal(state.platform.text, row.label);
        assert.equal(state["distribution-state"].text, row.distribution);
        assert.equal(state["configuration-operations"].text, row.operations);
        assert.equal(state["configuration-message"].text, message);
        assert.equal(state["installed-version"].text, "Aucune installation vérifiée");
        assert.equal(state["available-version"].text, "1.4.0");
      } finally {
        await close();
      }
    });
  }

  test("host texts are shown as plain text, never as markup", async () => {
    const { page, bridge, close } = await gamePage();
    try {
      const hostile = "<img src=x onerror=alert(1)><b>gras</b>";
      await bridge.answer("get_launcher_snapshot", launcherSnapshot({ appVersion: hostile, game: { message: hostile, installedVersion: hostile } }));
      await settled(page);
      assert.equal(await text(page, "actions-reason"), hostile);
      assert.equal(await text(page, "installed-version"), hostile);
      assert.equal(await page.locator("main img, .sidebar img, main b").count(), 0);
    } finally {
      await close();
    }
  });
});

describe("navigation", () => {
  test("the two entries switch the view and carry the marks of the shown one only", async () => {
    const { page, close } = await gamePage();
    try {
      const marks = () =>
        page.evaluate(() => ({
          news: !document.getElementById("news-section").hidden,
          configuration: !document.getElementById("configuration").hidden,
          home: [document.getElementById("home-button").classList.contains("active"), document.getElementById("home-button").getAttribute("aria-current")],
          config: [document.getElementById("configuration-button").classList.contains("active"), document.getElementById("configuration-button").getAttribute("aria-current")],
        }));
      const newsView = { news: true, configuration: false, home: [true, "page"], config: [false, null] };
      const configurationView = { news: false, configuration: true, home: [false, null], config: [true, "page"] };
      assert.deepEqual(await marks(), newsView);
      for (const [button, expected] of [
        ["#configuration-button", configurationView],
        ["#configuration-button", configurationView],
        ["#home-button", newsView],
        ["#home-button", newsView],
      ]) {
        await page.click(button);
        assert.deepEqual(await marks(), expected, button);
      }
    } finally {
      await close();
    }
  });
});
