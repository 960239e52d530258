// The four self-check pages run in Chromium and report every case passed.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage } from "./support/browser.mjs";

let session;
before(async () => {
  session = await launchBrowser();
});
after(async () => {
  await session.close();
});

for (const path of ["/tests.html", "/operation-tests.html", "/update-tests.html", "/news-tests.html"]) {
  test(`${path} reports no failed case`, async () => {
    const { page, errors, close } = await openPage(session, { path, bridge: false, clock: false });
    try {
      await page.waitForFunction(() => /^\d+ passed, \d+ failed$/.test(document.getElementById("summary").textContent));
      const summary = await page.textContent("#summary");
      const details = await page.textContent("#results");
      assert.match(summary, /^[1-9]\d* passed, 0 failed$/, details);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
}
