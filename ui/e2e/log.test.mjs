// The log view on the built page in Chromium, fed through the desktop bridge's real listener: it follows
// the newest line, keeps only the rows in view in the document, searches and filters the kept lines, and
// copies what it shows or what the user selects.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startPageServer } from "./harness.mjs";
import { emitLines, openOnFakeShell } from "./fakeShell.mjs";
import { clickAt } from "./pointer.mjs";

let server;
let browser;

before(async () => {
  server = await startPageServer();
  browser = await launchBrowser();
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The last row, or the box's note when it has no rows.
const lastText = (page) =>
  page.evaluate(() => {
    const stream = document.querySelector(".log-stream");
    return (stream?.querySelector(".log-rows") ?? stream)?.lastElementChild?.textContent ?? "";
  });

/** Waits until the row of this line is drawn last. */
const lastLineIs = (page, line) =>
  page.waitForFunction(
    (l) =>
      document.querySelector(".log-rows")?.lastElementChild?.querySelector(".log-text")?.textContent === l,
    line,
  );

const scrollState = (page) =>
  page.evaluate(() => {
    const box = document.querySelector(".log-stream");
    return { top: box.scrollTop, height: box.scrollHeight, client: box.clientHeight };
  });

/** Resolves once lines emitted before it have been drawn: the page draws queued events at the next frame
 * at least 50 ms after the last one drawn. */
const drawn = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) =>
        setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(resolve)), 100),
      ),
  );

/** The text of the first row whose bottom is below the box's top edge: the line the user reads first. */
const firstShown = (page) =>
  page.evaluate(() => {
    const box = document.querySelector(".log-stream").getBoundingClientRect();
    const row = [...document.querySelectorAll(".log-line")].find(
      (r) => r.getBoundingClientRect().bottom > box.top,
    );
    return row?.querySelector(".log-text")?.textContent ?? "";
  });

test("the log follows the newest line until the user scrolls up, and again from the end", async () => {
  const page = await openOnFakeShell(browser, server.url);
  const lines = Array.from({ length: 600 }, (_, i) => `INFO relay.frame.received {"seq":${i}}`);
  await emitLines(page, lines);
  await lastLineIs(page, lines.at(-1));
  let box = await scrollState(page);
  assert.ok(box.height > box.client * 2, "the log overflows its box");
  assert.ok(box.top + box.client >= box.height - 1, `at the bottom: ${JSON.stringify(box)}`);
  // The log keeps 500 lines; only those in view and a few around them are in the document.
  const rows = await page.locator(".log-line").count();
  assert.ok(rows > 0 && rows < 100, `${rows} rows drawn`);

  // The user scrolls up with the wheel: new lines no longer move what they read.
  const stream = await page.locator(".log-stream").boundingBox();
  await page.mouse.move(stream.x + stream.width / 2, stream.y + stream.height / 2);
  await page.mouse.wheel(0, -3000);
  await page.waitForFunction(() => {
    const box = document.querySelector(".log-stream");
    return box.scrollTop + box.clientHeight < box.scrollHeight - 1000;
  });
  const reading = await firstShown(page);
  assert.match(reading, /seq/);
  await emitLines(page, ["INFO one more line", "INFO and another"]);
  await drawn(page);
  assert.equal(await firstShown(page), reading, "the line read stays in place");
  box = await scrollState(page);
  assert.ok(box.top + box.client < box.height - 1000, `still scrolled up: ${JSON.stringify(box)}`);

  // Back at the end (the End key in the focused log), the log follows again.
  await clickAt(page, page.locator(".log-stream"));
  await page.keyboard.press("End");
  await lastLineIs(page, "INFO and another");
  await page.waitForFunction(() => {
    const box = document.querySelector(".log-stream");
    return box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
  });
  await emitLines(page, ["INFO the newest line"]);
  await lastLineIs(page, "INFO the newest line");
  box = await scrollState(page);
  assert.ok(box.top + box.client >= box.height - 1, `back at the bottom: ${JSON.stringify(box)}`);
  await page.close();
});

test("a selection dragged across rows scrolled out of view copies every line between its ends", async () => {
  const page = await openOnFakeShell(browser, server.url);
  const lines = Array.from({ length: 400 }, (_, i) => `INFO relay.frame.received {"seq":${i}}`);
  await emitLines(page, lines);
  await lastLineIs(page, lines.at(-1));
  const stream = await page.locator(".log-stream").boundingBox();
  await page.mouse.move(stream.x + stream.width / 2, stream.y + stream.height / 2);
  await page.mouse.wheel(0, -4000);
  await drawn(page);
  // Press on the first line in view, scroll far down with the button held, release on a line there.
  const startRow = page.locator(".log-line").filter({ hasText: await firstShown(page) });
  const start = await startRow.locator(".log-text").boundingBox();
  const first = Number(/"seq":(\d+)/.exec(await firstShown(page))[1]);
  await page.mouse.move(start.x + 2, start.y + start.height / 2);
  await page.mouse.down();
  await page.mouse.move(stream.x + stream.width / 2, stream.y + stream.height / 2, { steps: 4 });
  await page.mouse.wheel(0, 2500);
  await drawn(page);
  await page.mouse.move(stream.x + stream.width / 2, stream.y + stream.height - 20, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.press("Control+c");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const seqs = [...copied.matchAll(/"seq":(\d+)/g)].map((m) => Number(m[1]));
  assert.equal(seqs[0], first, copied.slice(0, 200));
  assert.ok(seqs.length > 100, `${seqs.length} lines copied`);
  seqs.forEach((seq, i) => assert.equal(seq, first + i, "no line between the ends is missing"));
  await page.close();
});

test("search highlights the matches, counts them and steps through them", async () => {
  const page = await openOnFakeShell(browser, server.url);
  await emitLines(page, [
    "INFO relay.connect ok",
    "INFO task.accepted",
    "WARN Relay keepalive slow, relay still up",
    ["system", "已请求停止供应 Token：gui_stop"],
    "INFO task.settled",
  ]);
  await lastLineIs(page, "INFO task.settled");
  const field = page.getByRole("searchbox", { name: "搜索日志" });
  await clickAt(page, field);
  await page.keyboard.type("relay");
  const count = page.locator(".log-search-count");
  // The newest occurrence is current at first.
  await page.waitForFunction(() => document.querySelector(".log-search-count")?.textContent === "3/3");
  assert.deepEqual(await page.locator(".log-match").allTextContents(), ["relay", "Relay", "relay"]);
  assert.equal(await page.locator(".log-match.is-current").count(), 1);
  const currentRow = () => page.locator(".log-line:has(.log-match.is-current) .log-text").textContent();
  assert.equal(await currentRow(), "WARN Relay keepalive slow, relay still up");

  await page.keyboard.press("Enter");
  assert.equal(await count.textContent(), "1/3");
  assert.equal(await currentRow(), "INFO relay.connect ok");
  await clickAt(page, page.getByRole("button", { name: "上一个匹配" }));
  assert.equal(await count.textContent(), "3/3");
  await clickAt(page, page.getByRole("button", { name: "上一个匹配" }));
  assert.equal(await count.textContent(), "2/3");
  assert.equal(await page.locator(".log-match.is-current").textContent(), "Relay");
  await clickAt(page, page.getByRole("button", { name: "下一个匹配" }));
  assert.equal(await count.textContent(), "3/3");

  // New lines keep the current match where it is, and are counted.
  await emitLines(page, ["INFO relay.disconnect"]);
  await lastLineIs(page, "INFO relay.disconnect");
  assert.equal(await count.textContent(), "3/4");

  await field.fill("nowhere");
  assert.equal(await count.textContent(), "无匹配");
  assert.equal(await page.locator(".log-match").count(), 0);
  await field.focus();
  await page.keyboard.press("Escape");
  assert.equal(await field.inputValue(), "");
  assert.equal(await count.textContent(), "");
  await page.close();
});

test("filters by stream and by level, and copies the lines shown", async () => {
  const page = await openOnFakeShell(browser, server.url);
  await emitLines(page, [
    "2026-05-01T10:00:00Z INFO agent.start.ready",
    ["stderr", "2026-05-01T10:00:01Z WARN relay.keepalive.timeout"],
    "2026-05-01T10:00:02Z ERROR task.failed upstream closed",
    ["system", "已请求停止供应 Token：gui_stop"],
    '{"level":"error","msg":"model not loaded"}',
  ]);
  await lastLineIs(page, '{"level":"error","msg":"model not loaded"}');
  const shown = () => page.locator(".log-line .log-text").allTextContents();
  const everything = await shown();
  assert.ok(everything.length >= 5);

  const filter = (name) => page.getByRole("button", { name, exact: true });
  await clickAt(page, filter("系统"));
  assert.equal(await filter("系统").getAttribute("aria-pressed"), "true");
  assert.ok((await shown()).every((line) => !line.includes("agent.start.ready")));
  assert.ok((await shown()).includes("已请求停止供应 Token：gui_stop"));
  await clickAt(page, filter("系统"));

  await clickAt(page, filter("ERROR"));
  assert.deepEqual(await shown(), [
    "2026-05-01T10:00:02Z ERROR task.failed upstream closed",
    '{"level":"error","msg":"model not loaded"}',
  ]);
  await clickAt(page, filter("WARN"));
  assert.deepEqual(await shown(), [
    "2026-05-01T10:00:01Z WARN relay.keepalive.timeout",
    "2026-05-01T10:00:02Z ERROR task.failed upstream closed",
    '{"level":"error","msg":"model not loaded"}',
  ]);
  await clickAt(page, filter("输出"));
  await clickAt(page, filter("ERROR"));
  assert.deepEqual(await shown(), ["2026-05-01T10:00:01Z WARN relay.keepalive.timeout"]);

  await clickAt(page, page.getByRole("button", { name: "复制", exact: true }));
  await page.getByText("已复制 1 行").waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /^\d\d:\d\d:\d\d 输出 2026-05-01T10:00:01Z WARN relay\.keepalive\.timeout$/);

  // Nothing passes both filters (system lines carry no level): the view says so, and the log itself
  // is untouched.
  await clickAt(page, filter("输出"));
  await clickAt(page, filter("系统"));
  await page.getByText("没有符合筛选的日志。").waitFor();
  await clickAt(page, filter("系统"));
  await clickAt(page, filter("WARN"));
  assert.deepEqual(await shown(), everything);
  assert.ok((await lastText(page)).includes("model not loaded"));
  await page.close();
});

test("the first match of a query typed before its lines arrive does not pull the log away from its end", async () => {
  const page = await openOnFakeShell(browser, server.url);
  await page.getByRole("searchbox", { name: "搜索日志" }).fill('seq":17');
  // One burst: the matches (seq 170–179) end up hundreds of lines above the newest.
  const lines = Array.from({ length: 600 }, (_, i) => `INFO relay.frame {"seq":${i}}`);
  await emitLines(page, lines);
  await lastLineIs(page, lines.at(-1));
  await drawn(page);
  assert.equal(await page.locator(".log-search-count").textContent(), "10/10");
  const box = await scrollState(page);
  assert.ok(box.top + box.client >= box.height - 1, `at the end: ${JSON.stringify(box)}`);
  assert.equal(await lastText(page).then((text) => text.includes('"seq":599')), true);
  await page.close();
});

test("a search keeps up with a flood of lines", async () => {
  const page = await openOnFakeShell(browser, server.url);
  const field = page.getByRole("searchbox", { name: "搜索日志" });
  await field.fill('seq":7');
  // 20 000 lines in tasks of 500; only the last 500 are kept, and the count follows them.
  await page.evaluate(async () => {
    for (let start = 0; start < 20000; start += 500) {
      const payloads = [];
      for (let i = start; i < start + 500; i += 1) {
        payloads.push({ type: "log", stream: "stdout", line: `INFO relay.frame {"seq":${i}}` });
      }
      window.__fakeShell.emit(payloads);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  });
  await lastLineIs(page, 'INFO relay.frame {"seq":19999}');
  // Of seq 19500–19999, none starts with 7.
  assert.equal(await page.locator(".log-search-count").textContent(), "无匹配");
  await field.fill('seq":1999');
  // 19990–19999 and 1999 itself is long gone: ten matches.
  await page.waitForFunction(() => document.querySelector(".log-search-count")?.textContent === "10/10");
  // The count covers the 500 lines kept; the document holds only the rows in view.
  assert.ok((await page.locator(".log-line").count()) < 100);

  // Matches far above the end: the log box scrolls to the current one, and to each one stepped to.
  // Runs in the page.
  const currentInView = () => {
    const box = document.querySelector(".log-stream").getBoundingClientRect();
    const mark = document.querySelector(".log-match.is-current")?.getBoundingClientRect();
    return mark !== undefined && mark.top >= box.top && mark.bottom <= box.bottom;
  };
  await field.fill('seq":1950');
  await page.waitForFunction(() => document.querySelector(".log-search-count")?.textContent === "10/10");
  // The list scrolls to the current match and draws its row at the next frame.
  await page.waitForFunction(currentInView);
  await field.press("Enter");
  assert.equal(await page.locator(".log-search-count").textContent(), "1/10");
  await page.waitForFunction(currentInView);
  assert.equal(
    await page.locator(".log-line:has(.is-current) .log-text").textContent(),
    'INFO relay.frame {"seq":19500}',
  );
  await page.close();
});
