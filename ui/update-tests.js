// Self-check page of the launcher update box and the readiness acknowledgement.

import { answerRefresh, expect, launcherFrame, launcherSnapshot, newsSnapshot, runCases, updateSnapshot } from "./security-tests.js";

const buttons = (page) => [page.$("update-check").disabled, page.$("update-apply").disabled];

const cases = [
  [
    "an idle snapshot allows a check but not an apply",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page);
        expect(buttons(page), [false, true]);
        expect(page.text("update-stage"), "En attente");
        expect(page.text("update-available"), "Non déterminée");
      } finally {
        page.close();
      }
    },
  ],
  [
    "a busy check shows its label, bar and count in Mio",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { update: updateSnapshot({ busy: true, stage: "checking", downloaded: 1048576, total: 2097152, canCheck: false }) });
        expect(page.text("update-stage"), "Recherche d’une mise à jour");
        expect(page.text("update-download"), "1.0 / 2.0 Mio");
        expect([page.$("update-progress").value, page.$("update-progress").max], [1048576, 2097152]);
        expect(buttons(page), [true, true]);
      } finally {
        page.close();
      }
    },
  ],
  [
    "a stage without a label reads Mise à jour en cours while busy",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { update: updateSnapshot({ busy: true, stage: "waiting_ack", canCheck: false }) });
        expect(page.text("update-stage"), "Mise à jour en cours");
      } finally {
        page.close();
      }
    },
  ],
  [
    "Vérifier sends exactly the check operation",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page);
        await page.click("update-check");
        const call = page.bridge.take("start_launcher_update");
        expect([call.argc, JSON.stringify(call.argument)], [2, '{"operation":"check"}']);
      } finally {
        page.close();
      }
    },
  ],
  [
    "a refused start leaves its message after both snapshots",
    async () => {
      const page = await launcherFrame();
      try {
        await answerRefresh(page, { update: updateSnapshot({ canApply: true, availableVersion: "2.2.0" }) });
        await page.click("update-apply");
        await page.bridge.refuse("start_launcher_update", "Check launcher update before applying");
        await page.bridge.answer("get_launcher_update_snapshot", updateSnapshot());
        await page.bridge.answer("get_launcher_snapshot", launcherSnapshot());
        expect(page.text("update-message"), "La mise à jour du launcher n’a pas pu démarrer. Fermez le jeu si une partie est ouverte, puis réessayez.");
      } finally {
        page.close();
      }
    },
  ],
  [
    "the acknowledgement is sent once, without argument, while the news is pending",
    async () => {
      const page = await launcherFrame();
      try {
        await page.click("refresh");
        await page.bridge.answer("get_launcher_snapshot", launcherSnapshot());
        await page.bridge.answer("get_launcher_update_snapshot", updateSnapshot());
        const ack = page.bridge.take("acknowledge_launcher_ready");
        expect(ack.argc, 1);
        ack.reject("Launcher acknowledgement token mismatch");
        await page.clock.advance(0);
        expect(page.text("update-message"), "Le démarrage de cette version n’a pas été confirmé. Fermez le launcher et utilisez son raccourci pour reprendre la mise à jour.");
        await page.bridge.answer("refresh_news", newsSnapshot());
        await answerRefresh(page);
        expect(page.bridge.count("acknowledge_launcher_ready"), 1);
      } finally {
        page.close();
      }
    },
  ],
];

runCases(cases);
