// Self-check page of the game panel: the launcher page in a frame, driven through a fake bridge.

import { answerRefresh, expect, launcherFrame, launcherSnapshot, runCases } from "./security-tests.js";

const gameButtons = ["install", "verify", "repair", "launch", "cancel"];
const disabled = (page) => gameButtons.map((id) => page.$(id).disabled);

const cases = [
  [
    "outside the host the panel shows the failure rendering",
    async () => {
      const page = await launcherFrame();
      try {
        expect(page.text("version"), "Launcher · connexion indisponible");
        expect(page.text("game-stage"), "État du launcher indisponible");
        expect(disabled(page), [true, true, true, true, true]);
      } finally {
        page.close();
      }
    },
  ],
  [
    "capabilities enable their buttons; launch false keeps Jouer disabled",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { launcher: launcherSnapshot({}, { install: true, verify: true, repair: true, launch: false }) });
        expect(disabled(page), [false, false, false, true, true]);
        expect(page.text("play-reason"), "Le lancement du jeu est indisponible avec cette configuration.");
      } finally {
        page.close();
      }
    },
  ],
  [
    "a busy download shows its stage, bar and count, and polls after 500 ms",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { launcher: launcherSnapshot({ busy: true, stage: "archive", downloaded: 10, total: 20 }) });
        expect(page.text("game-stage"), "Téléchargement du jeu");
        expect(page.text("download-count"), "0.0 / 0.0 Mio");
        expect([page.$("game-progress").hidden, page.$("game-progress").value, page.$("game-progress").max], [false, 10, 20]);
        expect(page.clock.delays(), [500]);
        const before = page.bridge.count("get_launcher_snapshot");
        await page.clock.advance(500);
        expect(page.bridge.count("get_launcher_snapshot"), before + 1);
      } finally {
        page.close();
      }
    },
  ],
  [
    "Installer sends its operation alone; Annuler sends no argument",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page);
        await page.click("install");
        const install = page.bridge.take("start_game_operation");
        expect([install.argc, install.argument], [2, { operation: "install" }]);
        install.resolve({ accepted: true });
        await page.clock.advance(0);
        await page.bridge.answer("get_launcher_snapshot", launcherSnapshot({ busy: true, canCancel: true, stage: "trust" }));
        await page.click("cancel");
        const cancel = page.bridge.take("cancel_game_operation");
        expect(cancel.argc, 1);
      } finally {
        page.close();
      }
    },
  ],
  [
    "a refusal stands in the notice after the follow-up snapshot",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page);
        await page.click("verify");
        await page.bridge.refuse("start_game_operation", "Une opération est déjà en cours.");
        await page.bridge.answer("get_launcher_snapshot", launcherSnapshot());
        expect(page.text("actions-reason"), "Une opération est déjà en cours.");
      } finally {
        page.close();
      }
    },
  ],
  [
    "an overtaken answer is dropped",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page);
        await page.click("refresh");
        const older = page.bridge.take("get_launcher_snapshot");
        await page.bridge.answer("refresh_news", { source: "remote", status: "ready", fetchedAt: null, message: "", articles: [] });
        page.view.document.getElementById("refresh").click();
        await page.bridge.answer("get_launcher_snapshot", launcherSnapshot({ busy: true, stage: "archive" }));
        older.resolve(launcherSnapshot({ busy: false, stage: "ready" }));
        await page.clock.advance(0);
        expect(page.text("game-stage"), "Téléchargement du jeu");
      } finally {
        page.close();
      }
    },
  ],
];

runCases(cases);
