// node report-browser.mjs CHROMIUM PAGE SCREENSHOT EXPECTED: loads the HTML page PAGE in a
// headless Chromium (the program CHROMIUM, started here with a profile of its own and
// ended here), driven through its DevTools protocol over a pipe (--remote-debugging-pipe:
// descriptors 3 and 4, each message JSON ended by a NUL byte), and checks what a reader's
// browser makes of it:
//   - no console message or log entry of level error, no exception (a refused request or
//     inline script is a Content-Security-Policy violation, which Chromium logs as an
//     error), and no request but the page's own;
//   - no element with a src, or an href that leads off the page;
//   - no script element, and none of the globals a hostile name would set;
//   - the page whole: its footer there, after every section;
//   - each share of EXPECTED (a JSON file: {"shares": [{"share", "bytes", "files",
//     "directories"}], "texts": [...]}) in a row of the shares' table whose cells hold
//     exactly its bytes, files and directories, and a treemap rectangle of its path with
//     its bytes; each of "texts" in the page's text;
//   - in each treemap (the estate's, and each share's own), every rectangle's area, as
//     laid out, its bytes' share of the whole's area within 1 %;
// then takes a screenshot of the page into SCREENSHOT, and prints the page, each page
// A4 landscape. Prints FAIL: lines and exits 1
// when a check fails, 2 when the browser could not be driven.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [chromium, pagePath, screenshotPath, expectedPath] = process.argv.slice(2);
if (!chromium || !pagePath || !screenshotPath || !expectedPath) {
  console.error("usage: node report-browser.mjs CHROMIUM PAGE SCREENSHOT EXPECTED");
  process.exit(2);
}
const expected = JSON.parse(readFileSync(expectedPath, "utf8"));
const pageUrl = pathToFileURL(resolve(pagePath)).href;
const profile = mkdtempSync(join(tmpdir(), "report-browser-"));
const flags = [
  "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, "--remote-debugging-pipe",
];
// Chromium does not start as root without it; a user's run keeps the sandbox.
if (process.getuid?.() === 0) flags.push("--no-sandbox");
// The browser leads a process group of its own, which is ended whole at the end.
const browser = spawn(chromium, [...flags, "about:blank"],
  { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"], detached: true });
let browserErrors = "";
browser.stderr.on("data", (chunk) => { browserErrors += chunk; });

const failures = [];
const fail = (text) => failures.push(text);
let nextId = 1;
const waiting = new Map();
const listeners = [];
let held = "";
browser.stdio[4].on("data", (chunk) => {
  held += chunk.toString("utf8");
  let end;
  while ((end = held.indexOf("\0")) >= 0) {
    const message = JSON.parse(held.slice(0, end));
    held = held.slice(end + 1);
    if (message.id !== undefined && waiting.has(message.id)) {
      const { resolve: done, reject } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) reject(new Error(`${message.error.message} (${message.error.code})`));
      else done(message.result);
    } else if (message.method) {
      for (const listener of listeners) listener(message);
    }
  }
});
function send(method, params = {}, sessionId = undefined) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  browser.stdio[3].write(JSON.stringify(message) + "\0");
  return new Promise((done, reject) => waiting.set(id, { resolve: done, reject }));
}
function nextEvent(method, sessionId) {
  return new Promise((done) => {
    const listener = (message) => {
      if (message.method === method && message.sessionId === sessionId) {
        listeners.splice(listeners.indexOf(listener), 1);
        done(message.params);
      }
    };
    listeners.push(listener);
  });
}
function withTimeout(promise, seconds, what) {
  return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer in ${seconds} s`)), seconds * 1000))]);
}

// What the page holds, read in the page: run there by Runtime.evaluate.
function readPage() {
  const cells = (row) => [...row.cells].map((cell) => cell.innerText.trim());
  const maps = [...document.querySelectorAll("svg.treemap")].map((svg) => [...svg.querySelectorAll("rect")].map((rect) => {
    const box = rect.getBoundingClientRect();
    const title = rect.querySelector("title");
    return { area: box.width * box.height, bytes: Number(rect.dataset.bytes), title: title ? title.textContent : "" };
  }));
  const offPage = [...document.querySelectorAll("[src], [href], [srcset], [poster], [data]")]
    .map((element) => element.getAttribute("src") ?? element.getAttribute("srcset") ?? element.getAttribute("poster") ??
      element.getAttribute("data") ?? element.getAttribute("href"))
    .filter((target) => target === null || !target.startsWith("#"));
  const footer = document.getElementById("end");
  const sections = [...document.querySelectorAll("section")];
  return {
    text: document.body.innerText,
    shareRows: [...document.querySelectorAll("table.shares tr.share")].map(cells),
    maps,
    offPage,
    scripts: document.scripts.length,
    pwned: [window.__pwned, window.__pwnedAttribute].filter((value) => value !== undefined),
    whole: footer !== null && footer === document.body.lastElementChild &&
      sections.every((section) => section.compareDocumentPosition(footer) & Node.DOCUMENT_POSITION_FOLLOWING),
    sections: sections.length,
  };
}

function checkPage(page) {
  if (page.scripts !== 0) fail(`${page.scripts} script element(s) in the page`);
  if (page.pwned.length > 0) fail(`a name's script ran: ${JSON.stringify(page.pwned)}`);
  if (!page.whole) fail("the page is not whole: its footer is not last, after every section");
  if (page.sections < 10) fail(`only ${page.sections} sections`);
  for (const target of page.offPage) fail(`an element leads off the page: ${target}`);
  for (const share of expected.shares ?? []) {
    const row = page.shareRows.find((cells) => cells[0] === share.share);
    if (!row) {
      fail(`no row of the shares' table for ${share.share}`);
      continue;
    }
    // Share, Bytes, Size, Files, Directories...
    for (const [column, name] of [[1, "bytes"], [3, "files"], [4, "directories"]]) {
      if (row[column] !== String(share[name])) fail(`${share.share}: ${name} ${row[column]}, not ${share[name]}`);
    }
    const rect = (page.maps[0] ?? []).find((r) => r.title.split("\n")[0] === share.share);
    if (!rect) fail(`no treemap rectangle of ${share.share}`);
    else if (rect.bytes !== Number(share.bytes)) fail(`${share.share}: its rectangle has ${rect.bytes} bytes, not ${share.bytes}`);
  }
  for (const text of expected.texts ?? []) {
    if (!page.text.includes(text)) fail(`the page's text does not hold ${JSON.stringify(text)}`);
  }
  // In each treemap, the whole's and the estate's, every rectangle's area to the whole's.
  if (page.maps.length === 0) fail("no treemap");
  let checked = 0;
  for (const rects of page.maps) {
    const whole = rects[0];
    if (!whole || !(whole.area > 0)) {
      fail("a treemap without its whole");
      continue;
    }
    for (const rect of rects) {
      if (!(rect.bytes > 0)) continue;
      const want = rect.bytes / whole.bytes;
      const got = rect.area / whole.area;
      if (Math.abs(got / want - 1) > 0.01) fail(`rectangle ${rect.title.split("\n")[0]}: area ${got} of the whole, bytes ${want}`);
      ++checked;
    }
  }
  if (checked < (expected.rectangles ?? 1)) fail(`only ${checked} treemap rectangles`);
}

async function run() {
  const problems = [];
  const requests = [];
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  listeners.push((message) => {
    if (message.sessionId !== sessionId) return;
    const params = message.params;
    if (message.method === "Runtime.consoleAPICalled" && (params.type === "error" || params.type === "assert")) {
      problems.push(`console ${params.type}: ${params.args.map((a) => a.value ?? a.description).join(" ")}`);
    } else if (message.method === "Runtime.exceptionThrown") {
      problems.push(`exception: ${params.exceptionDetails.text} ${params.exceptionDetails.exception?.description ?? ""}`);
    } else if (message.method === "Log.entryAdded" && params.entry.level === "error") {
      problems.push(`log error (${params.entry.source}): ${params.entry.text}`);
    } else if (message.method === "Network.requestWillBeSent") {
      requests.push(params.request.url);
    }
  });
  for (const domain of ["Page", "Runtime", "Log", "Network"]) await send(`${domain}.enable`, {}, sessionId);
  await send("Emulation.setDeviceMetricsOverride", { width: 1400, height: 1000, deviceScaleFactor: 1, mobile: false }, sessionId);
  const loaded = nextEvent("Page.loadEventFired", sessionId);
  await send("Page.navigate", { url: pageUrl }, sessionId);
  await withTimeout(loaded, 30, "the page's load");
  // Late messages (a policy violation is reported after the load) have a moment to come.
  await new Promise((done) => setTimeout(done, 300));
  const { result, exceptionDetails } = await send("Runtime.evaluate",
    { expression: `(${readPage.toString()})()`, returnByValue: true }, sessionId);
  if (exceptionDetails) throw new Error(`reading the page: ${exceptionDetails.text}`);
  for (const problem of problems) fail(problem);
  for (const url of requests.filter((url) => url !== pageUrl)) fail(`a request: ${url}`);
  checkPage(result.value);
  const { cssContentSize } = await send("Page.getLayoutMetrics", {}, sessionId);
  const height = Math.min(Math.ceil(cssContentSize.height), 4000);
  const shot = await send("Page.captureScreenshot",
    { format: "png", captureBeyondViewport: true, clip: { x: 0, y: 0, width: 1400, height, scale: 1 } }, sessionId);
  writeFileSync(screenshotPath, Buffer.from(shot.data, "base64"));
  // Printed as the page's own @page rule asks: every page A4 landscape (842 x 595 points).
  const pdf = await send("Page.printToPDF", { preferCSSPageSize: true }, sessionId);
  const boxes = [...Buffer.from(pdf.data, "base64").toString("latin1").matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)];
  if (boxes.length === 0) fail("printed: no page");
  for (const [, width, height] of boxes) {
    if (Math.abs(width - 841.9) > 1 || Math.abs(height - 595.3) > 1) fail(`printed on a page of ${width} x ${height} points, not A4 landscape`);
  }
  await send("Browser.close").catch(() => {});
}

let status = 0;
try {
  await withTimeout(run(), 90, "the browser");
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  status = failures.length > 0 ? 1 : 0;
} catch (error) {
  console.log(`FAIL: the browser could not be driven: ${error.message}`);
  console.log(browserErrors.split("\n").slice(-10).join("\n"));
  status = 2;
} finally {
  const ended = new Promise((done) => (browser.exitCode !== null ? done() : browser.once("exit", done)));
  await Promise.race([ended, new Promise((done) => setTimeout(done, 5000))]);
  try {
    process.kill(-browser.pid, "SIGKILL");
  } catch {
    // the group is gone already
  }
  await ended;
  rmSync(profile, { recursive: true, force: true });
}
process.exit(status);
