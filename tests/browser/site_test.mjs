// Opens a site written by lorvane-html in Chromium from file:// and checks
// what a reader does with it: the contents page, following a link and going
// back, moving between links with Tab, the search, the theme switch, a page
// with JavaScript off, and no console error on any page. Screenshots go to
// the artifact folder.
//
//   node site_test.mjs SITE_DIR ARTIFACT_DIR [SECOND_SITE_DIR]
//
// SECOND_SITE_DIR, when given, is a site of another help file (a real one)
// whose contents page is photographed and which goes through the checks of
// what the DOS readers showed, as the first site does: no glyph of a
// formatting code in any screen, a sample-code block whose button copies
// it, paragraphs that wrap on a 400px window with no sideways scroll of
// the page, the index grouped with tags, WCAG AA contrast in every theme,
// frames without seams on the screenshots, a printed page without the
// navigation.
// SINGLE_PAGE, when set, is a site written with --single-page.
// Environment: CHROMIUM, the browser (default: chromium on the PATH);
// CATALOGUE, a collection's directory whose catalogue is opened, one site
// followed from it and searched for CATALOGUE_WORD in every help file.
import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";
import { readPng } from "./png.mjs";

const [siteDir, artifactDir, secondSite] = process.argv.slice(2);
if (!siteDir || !artifactDir) {
  console.error("usage: node site_test.mjs SITE_DIR ARTIFACT_DIR [SECOND_SITE_DIR]");
  process.exit(2);
}
fs.mkdirSync(artifactDir, { recursive: true });
const url = (dir, file) => pathToFileURL(path.join(path.resolve(dir), file)).href;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("chromium not found (set CHROMIUM)");
}

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) ++failures;
}

const userDataDir = fs.mkdtempSync(path.join(artifactDir, ".profile-"));
const args = [
  "--headless",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  `--user-data-dir=${userDataDir}`,
];
if (process.getuid?.() === 0) args.push("--no-sandbox");

const browser = await puppeteer.launch({
  executablePath: findChromium(),
  headless: true,
  args,
  defaultViewport: { width: 1000, height: 720, deviceScaleFactor: 1 },
});

// Every console error, page error and failed load of a page, by page.
const problems = [];
function watch(page) {
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`${page.url()}: console: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`${page.url()}: ${e.message}`));
  // A load cut short by the next page (a redirect's refresh) is no fault.
  page.on("requestfailed", (r) => {
    if (r.failure()?.errorText !== "net::ERR_ABORTED") {
      problems.push(`${page.url()}: failed to load ${r.url()}`);
    }
  });
  return page;
}
const shot = (page, name) =>
  page.screenshot({ path: path.join(artifactDir, name), fullPage: true });

// ---- What the DOS readers showed --------------------------------------

const THEMES = ["light", "dark", "dos"];

// The text of every <pre class="screen"> of every page of a site, from
// the files themselves.
function screenTexts(dir) {
  const out = [];
  for (const f of fs.readdirSync(dir).filter((f) => f.endsWith(".html")).sort()) {
    const html = fs.readFileSync(path.join(dir, f), "utf8");
    for (const m of html.matchAll(/<pre class="screen"[^>]*>([\s\S]*?)<\/pre>/g)) {
      const text = m[1]
        .replace(/<[^>]*>/g, "")
        .replace(/&lt;/g, "<")
        .replace(/&gt;/g, ">")
        .replace(/&quot;/g, '"')
        .replace(/&amp;/g, "&");
      out.push([f, text]);
    }
  }
  return out;
}

// The contrast failures of the page as it stands: every element with text
// of its own, its colour against the background it stands on. Inactive
// items (the "off" labels of the bar and the letter list) and form controls
// are left out, as WCAG does.
function contrastFailures() {
  const parse = (c) => {
    const m = c.match(/rgba?\(([^)]*)\)/);
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  };
  const lum = (c) => {
    const f = (v) => {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
  };
  const background = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    let bg = [255, 255, 255, 1];
    for (let i = layers.length - 1; i >= 0; --i) bg = over(layers[i], bg);
    return bg;
  };
  const failures = [];
  for (const el of document.querySelectorAll("body *")) {
    if (el.closest(".off, select, option, script, noscript")) continue;
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.nodeValue.trim());
    if (!own) continue;
    const st = getComputedStyle(el);
    if (st.display === "none" || st.visibility === "hidden") continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0 || r.right < 0 || r.bottom < 0) continue;
    const bg = background(el);
    const fg = over(parse(st.color), bg);
    const l1 = lum(fg), l2 = lum(bg);
    const ratio = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
    const size = parseFloat(st.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(st.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5)) {
      const text = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.nodeValue).join("").trim();
      failures.push(`${el.tagName.toLowerCase()}${el.className ? "." + el.className : ""} "${text.slice(0, 24)}" ${st.color} on rgb(${bg.slice(0, 3).map(Math.round)}) ${ratio.toFixed(2)}`);
    }
  }
  return failures;
}

// Where the frame characters of the first screen stand: each cell's
// character, box and colours.
function frameCells() {
  const FRAME = "║│█═─▀";
  const pre = document.querySelector("pre.screen");
  if (!pre) return [];
  const cells = [];
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const st = getComputedStyle(n.parentElement);
    for (let i = 0; i < n.nodeValue.length; ++i) {
      const ch = n.nodeValue[i];
      if (!FRAME.includes(ch)) continue;
      range.setStart(n, i);
      range.setEnd(n, i + 1);
      const r = range.getBoundingClientRect();
      cells.push({ ch, x: r.x + window.scrollX, y: r.y + window.scrollY, w: r.width, h: r.height, color: st.color });
    }
  }
  const bg = getComputedStyle(pre).backgroundColor;
  return { cells, bg };
}

// Pixels inside runs of frame characters that are not ink: the gaps and
// seams of a frame, on a screenshot of the whole page.
async function frameGaps(page, shotPath) {
  const { cells, bg } = await page.evaluate(frameCells);
  if (!cells || cells.length === 0) return { runs: 0, gaps: 0 };
  const png = readPng(await page.screenshot({ path: shotPath, fullPage: true }));
  const rgb = (c) => c.match(/\d+/g).slice(0, 3).map(Number);
  const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  const back = rgb(bg);
  let runs = 0, gaps = 0;
  const where = [];
  const ink = (x, y, fg) => {
    const p = png.at(Math.round(x), Math.round(y));
    return dist(p, fg) < 0.1 * dist(fg, back);
  };
  // Runs of one character: vertical (║ │ █ above each other) and
  // horizontal (═ ─ ▀ █ side by side).
  const vertical = "║│█", horizontal = "═─▀█";
  const key = (c) => `${Math.round(c.x)},${Math.round(c.y)}`;
  const byPlace = new Map(cells.map((c) => [key(c), c]));
  const next = (c, dx, dy) => {
    for (const [k, d] of byPlace) {
      void k;
      if (d.ch === c.ch && Math.abs(d.x - (c.x + dx)) < 1 && Math.abs(d.y - (c.y + dy)) < 1) return d;
    }
    return null;
  };
  const seen = new Set();
  for (const c of cells) {
    for (const dir of ["v", "h"]) {
      if (!(dir === "v" ? vertical : horizontal).includes(c.ch)) continue;
      if (seen.has(dir + key(c))) continue;
      const run = [c];
      for (let d = next(c, dir === "h" ? c.w : 0, dir === "v" ? c.h : 0); d;
        d = next(d, dir === "h" ? d.w : 0, dir === "v" ? d.h : 0)) run.push(d);
      run.forEach((d) => seen.add(dir + key(d)));
      if (run.length < 2) continue;
      ++runs;
      const fg = rgb(c.color);
      const first = run[0], last = run[run.length - 1];
      if (dir === "v") {
        // The strokes: ink columns across the middle of the first cell.
        const ym = first.y + first.h / 2;
        for (let x = Math.ceil(first.x); x < first.x + first.w - 0.5; ++x) {
          if (!ink(x, ym, fg)) continue;
          for (let y = Math.ceil(first.y); y < last.y + last.h - 1; ++y) {
            if (!ink(x, y, fg)) {
              ++gaps;
              if (where.length < 5) where.push(`${c.ch} at ${x},${y}`);
            }
          }
        }
      } else {
        const xm = first.x + first.w / 2;
        for (let y = Math.ceil(first.y); y < first.y + first.h - 0.5; ++y) {
          if (!ink(xm, y, fg)) continue;
          for (let x = Math.ceil(first.x); x < last.x + last.w - 1; ++x) {
            if (!ink(x, y, fg)) {
              ++gaps;
              if (where.length < 5) where.push(`${c.ch} at ${x},${y}`);
            }
          }
        }
      }
    }
  }
  return { runs, gaps, where };
}

async function readerChecks(page, dir, label, expect) {
  // No glyph of a formatting code in any screen's text or in the search.
  const texts = screenTexts(dir);
  const marked = texts.filter(([, t]) => /[\u00B6\u2663]/.test(t)).map(([f]) => f);
  check(texts.length > 0 && marked.length === 0,
    `${label}: no \u00B6 or \u2663 in the text of its ${texts.length} screens` +
    (marked.length ? ` (${marked.slice(0, 5).join(", ")})` : ""));
  const search = fs.readFileSync(path.join(dir, "search-index.js"), "utf8");
  check(!/[\u00B6\u2663]/.test(search), `${label}: no \u00B6 or \u2663 in the search index`);

  // A sample-code block: its own colour, and its button copies it.
  const codeFile = texts.map(([f]) => f).find((f) =>
    f !== "index.html" && fs.readFileSync(path.join(dir, f), "utf8").includes('<span class="code">'));
  check(!!codeFile, `${label}: a screen with a sample-code block (${codeFile})`);
  if (codeFile) {
    await page.evaluateOnNewDocument(() => {
      window.__copied = null;
      Object.defineProperty(navigator, "clipboard", {
        value: { writeText: (t) => { window.__copied = t; return Promise.resolve(); } },
      });
    });
    await page.goto(url(dir, codeFile));
    const colours = await page.evaluate(() => {
      const code = document.querySelector("pre.screen .code");
      const pre = code.closest("pre");
      return [getComputedStyle(code).backgroundColor, getComputedStyle(pre).backgroundColor];
    });
    check(colours[0] !== colours[1], `${label}: the code block has a colour of its own (${colours[0]})`);
    await page.click("pre.screen .code button.copy");
    await page.waitForFunction(() => window.__copied !== null, { timeout: 5000 });
    const copied = await page.evaluate(() => window.__copied);
    check(copied.startsWith(expect.codeStart),
      `${label}: the copy button copies the block, one leading blank off each line: ${JSON.stringify(copied.slice(0, 40))}`);
    check(!copied.includes("Copy example") && !/[\u2663]/.test(copied), `${label}: the copy holds nothing but the code`);
    await shot(page, `${label}-code.png`);
  }

  // Paragraphs on a phone: wrapped, no sideways scroll of the page.
  await page.setViewport({ width: 400, height: 800, deviceScaleFactor: 1 });
  for (const f of ["index.html", expect.paragraphFile].filter(Boolean)) {
    await page.goto(url(dir, f));
    const m = await page.evaluate(() => {
      const para = [...document.querySelectorAll("pre.screen .para")];
      const wrapped = para.filter((p) => p.getClientRects()[0] && p.getBoundingClientRect().height > 30).length;
      return { scroll: document.documentElement.scrollWidth, width: window.innerWidth, para: para.length, wrapped };
    });
    check(m.scroll <= m.width, `${label}: ${f} on a 400px window has no sideways scroll (${m.scroll}px)`);
    if (f === expect.paragraphFile) {
      check(m.wrapped > 0, `${label}: ${f} wraps ${m.wrapped} of its ${m.para} paragraphs on 400px`);
    }
    await shot(page, `${label}-400px-${f.replace(/\.html$/, "")}.png`);
  }
  await page.setViewport({ width: 1000, height: 720, deviceScaleFactor: 1 });

  // The index: a name with several screens is a heading over them, by tag.
  await page.goto(url(dir, "names.html"));
  const groups = await page.$$eval("ul.targets", (u) => u.map((e) => e.innerText));
  check(groups.some((g) => g.includes(expect.tag)),
    `${label}: the index groups a name's screens under it, labelled by tag ("${expect.tag}")`);
  // In order with ASCII case ignored, letters taken as capitals as the
  // help files' own index records order them (names that begin with a
  // letter).
  const order = await page.$$eval("ul.names > li", (l) => l.map((e) => e.firstChild.textContent.trim()));
  const fold = (n) => n.replace(/[a-z]/g, (c) => c.toUpperCase());
  const sorted = order.every((n, i) => i === 0 || !/^[a-z]/i.test(n) || !/^[a-z]/i.test(order[i - 1]) ||
    fold(order[i - 1]) <= fold(n));
  check(sorted, `${label}: the index is in order with case ignored`);

  // Contrast and frames in every theme.
  for (const theme of THEMES) {
    await page.goto(url(dir, "index.html"));
    await page.select("#theme", theme);
    const pages = ["index.html", codeFile, "names.html", `search.html?q=${encodeURIComponent(expect.word)}`,
      `${codeFile}?hl=${encodeURIComponent(expect.word)}`].filter(Boolean);
    const failures = [];
    for (const f of pages) {
      await page.goto(url(dir, f.split("?")[0]) + (f.includes("?") ? "?" + f.split("?")[1] : ""));
      if (f.startsWith("search.html")) {
        await page.waitForFunction(() => document.querySelectorAll("#results li").length > 0, { timeout: 5000 });
      }
      for (const x of await page.evaluate(contrastFailures)) failures.push(`${f}: ${x}`);
      // A link in focus, and the skip link.
      if (await page.$("pre.screen a")) {
        await page.focus("pre.screen a");
        for (const x of await page.evaluate(contrastFailures)) failures.push(`${f} (link in focus): ${x}`);
      }
      await page.focus("a.skip");
      for (const x of await page.evaluate(contrastFailures)) failures.push(`${f} (skip link in focus): ${x}`);
    }
    check(failures.length === 0, `${label}: WCAG AA contrast in the ${theme} theme`);
    for (const x of [...new Set(failures)].slice(0, 8)) console.log(`     ${x}`);
    await page.goto(url(dir, "index.html"));
    const seams = await frameGaps(page, path.join(artifactDir, `${label}-frames-${theme}.png`));
    check(seams.runs > 0 && seams.gaps === 0,
      `${label}: the frames of index.html join in the ${theme} theme (${seams.runs} runs, ${seams.gaps} gap pixels${seams.gaps ? ": " + seams.where.join(", ") : ""})`);
  }
  await page.goto(url(dir, "index.html"));
  await page.select("#theme", "");

  // Printed: the screen alone.
  await page.emulateMediaType("print");
  await page.goto(url(dir, expect.paragraphFile || "index.html"));
  const printed = await page.evaluate(() => ({
    nav: getComputedStyle(document.querySelector("nav.bar")).display,
    header: getComputedStyle(document.querySelector("header.site")).display,
    screen: getComputedStyle(document.querySelector("pre.screen")).display,
    border: getComputedStyle(document.querySelector("pre.screen")).borderTopStyle,
    bg: getComputedStyle(document.documentElement).backgroundColor,
  }));
  check(printed.nav === "none" && printed.header === "none" && printed.screen !== "none" &&
    printed.border !== "none" && printed.bg === "rgb(255, 255, 255)",
    `${label}: printed, the page is the screen alone (${JSON.stringify(printed)})`);
  await shot(page, `${label}-print.png`);
  await page.emulateMediaType(null);
}

try {
  const page = watch(await browser.newPage());

  // The contents page.
  await page.goto(url(siteDir, "index.html"));
  check((await page.$$("pre.screen")).length >= 1, "index.html shows a screen");
  check((await page.title()).length > 0, `index.html has a title: ${await page.title()}`);
  await shot(page, "index-light.png");

  // Follow the first link of the screen, then go back.
  const firstHref = await page.$eval("pre.screen a", (a) => a.getAttribute("href"));
  await Promise.all([page.waitForNavigation(), page.click("pre.screen a")]);
  check(page.url().endsWith(firstHref), `a link leads to ${firstHref}`);
  check((await page.$$("pre.screen")).length >= 1, "the linked page shows its screen");
  await shot(page, "linked-screen.png");
  await page.goBack();
  check(page.url().endsWith("index.html"), "Back returns to index.html");

  // Tab moves from link to link; Enter follows the one in focus.
  let inScreen = false;
  for (let i = 0; i < 30 && !inScreen; ++i) {
    await page.keyboard.press("Tab");
    inScreen = await page.evaluate(
      () => !!document.activeElement?.closest("pre.screen"));
  }
  check(inScreen, "Tab reaches the links of the screen");
  // The skip link comes first; after it, Tab goes to the screen's first
  // link.
  await page.goto(url(siteDir, "index.html"));
  await page.keyboard.press("Tab");
  const skip = await page.evaluate(() => document.activeElement.className);
  check(skip === "skip", "the first Tab reaches the skip link");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Tab");
  const firstLink = await page.evaluate(() =>
    document.activeElement === document.querySelector("pre.screen a"));
  check(firstLink, "after the skip link, Tab reaches the first link of the screen");
  await page.keyboard.press("Tab");
  const focused = await page.evaluate(() => document.activeElement.getAttribute("href"));
  await Promise.all([page.waitForNavigation(), page.keyboard.press("Enter")]);
  check(page.url().includes(focused), `Enter follows the link in focus (${focused})`);
  await page.goBack();

  // Search: type a word, open the first hit.
  await page.goto(url(siteDir, "search.html"));
  const word = process.env.SEARCH_WORD || "clipboard";
  await page.type("#q", word);
  await Promise.all([page.waitForNavigation(), page.keyboard.press("Enter")]);
  const hits = await page.$$eval("#results li", (l) => l.length);
  check(hits > 0, `searching "${word}" finds ${hits} screens`);
  const marked = await page.$$eval("#results mark", (m) => m.length);
  check(marked > 0, "the hits show the word in context");
  await shot(page, "search.png");
  const hitHref = await page.$eval("#results a", (a) => a.getAttribute("href"));
  await Promise.all([page.waitForNavigation(), page.click("#results a")]);
  check(page.url().endsWith(hitHref), `a hit opens ${hitHref}`);
  const hitText = await page.$$eval("pre.screen", (p) => p.map((e) => e.textContent).join(""));
  check(hitText.toLowerCase().includes(word), `the screen opened holds "${word}"`);
  const hitMarks = await page.$$eval("pre.screen mark.hit", (m) => m.map((e) => e.textContent));
  check(hitMarks.length > 0 && hitMarks.every((m) => m.toLowerCase() === word),
    `the screen opened shows "${word}" marked ${hitMarks.length} times`);
  // An exact title match comes first.
  await page.goto(url(siteDir, "search.html") + "?q=keys");
  const firstTitle = await page.$eval("#results a", (a) => a.textContent);
  check(firstTitle === "Keys", `searching "keys" gives the screen "Keys" first (${firstTitle})`);

  // The theme switch: the DOS theme, kept on the next page.
  await page.goto(url(siteDir, "index.html"));
  await page.select("#theme", "dos");
  const theme = await page.evaluate(() => document.documentElement.dataset.theme);
  check(theme === "dos", "the switch sets the DOS theme");
  const screenBg = await page.$eval("pre.screen", (e) => getComputedStyle(e).backgroundColor);
  check(screenBg === "rgb(0, 170, 170)", `the DOS screen is cyan (${screenBg})`);
  await shot(page, "index-dos.png");
  // The picture of the README (docs/lorvane-html.png): the top of the page.
  const bottom = await page.$eval("main", (m) => m.getBoundingClientRect().bottom);
  await page.screenshot({
    path: path.join(artifactDir, "readme.png"),
    clip: { x: 0, y: 0, width: 720, height: Math.ceil(bottom) + 8 },
  });
  await page.goto(url(siteDir, "names.html"));
  check(await page.evaluate(() => document.documentElement.dataset.theme === "dos"),
    "the theme stays on the next page");
  await shot(page, "names-dos.png");
  await page.select("#theme", "");
  // Dark, as the system asks for it.
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
  await page.goto(url(siteDir, "index.html"));
  const darkBg = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
  check(darkBg === "rgb(21, 23, 26)", `the system's dark preference gives the dark theme (${darkBg})`);
  await shot(page, "index-dark.png");
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);

  // JavaScript off: pages, links and further-page addresses still work.
  const plain = watch(await browser.newPage());
  await plain.setJavaScriptEnabled(false);
  await plain.goto(url(siteDir, "index.html"));
  check((await plain.$$("pre.screen a")).length > 0, "without JavaScript the screen has its links");
  check((await plain.$$("#theme")).length === 0, "without JavaScript there is no dead theme switch");
  await Promise.all([plain.waitForNavigation(), plain.click("pre.screen a")]);
  check(!plain.url().endsWith("index.html"), "without JavaScript a link is followed");
  await shot(plain, "no-script.png");
  await plain.goto(url(siteDir, "search.html"));
  check(await plain.$eval("main", (m) => m.innerText.includes("Search needs JavaScript")),
    "without JavaScript the search page says what it needs");
  // A further page's address (or a second number of a screen) leads on.
  const redirect = fs.readdirSync(siteDir).sort().find((f) => {
    if (!/^screen-\d+\.html$/.test(f)) return false;
    return fs.readFileSync(path.join(siteDir, f), "utf8").includes('http-equiv="refresh"');
  });
  if (redirect) {
    const target = fs
      .readFileSync(path.join(siteDir, redirect), "utf8")
      .match(/content="0; url=([^"]+)"/)[1];
    await plain.goto(url(siteDir, redirect));
    await plain.waitForFunction(
      (t) => location.href.endsWith("/" + t), { timeout: 5000 }, target);
    check(true, `without JavaScript ${redirect} leads to ${target}`);
  }
  await plain.close();

  // Every page of the site, loaded once: no console error anywhere.
  const pages = fs.readdirSync(siteDir).filter((f) => f.endsWith(".html")).sort();
  for (const f of pages) await page.goto(url(siteDir, f));
  if (secondSite) {
    await page.goto(url(secondSite, "index.html"));
    await shot(page, "second-index-light.png");
    // The frame's corner three times enlarged, to see that its lines join.
    await page.setViewport({ width: 1000, height: 720, deviceScaleFactor: 3 });
    const box = await (await page.$("pre.screen")).boundingBox();
    await page.screenshot({
      path: path.join(artifactDir, "second-frame-zoom.png"),
      clip: { x: box.x, y: box.y, width: 240, height: 120 },
    });
    await page.setViewport({ width: 1000, height: 720, deviceScaleFactor: 1 });
    await page.select("#theme", "dos");
    await shot(page, "second-index-dos.png");
    await page.select("#theme", "");
  }
  // What the readers showed, on this site and on the real help file.
  const readerPage = watch(await browser.newPage());
  await readerChecks(readerPage, siteDir, "demo", {
    codeStart: "{Readln.PAS}\n\n{Sample code for the Readln and Writeln procedures.}\n\nvar\n  s : String;\n",
    paragraphFile: "screen-8.html",
    tag: "Pages:  The second page",
    word: "writeln",
  });
  await readerPage.close();
  if (secondSite) {
    const realPage = watch(await browser.newPage());
    await readerChecks(realPage, secondSite, "real", {
      codeStart: "{",
      paragraphFile: fs.existsSync(path.join(secondSite, "screen-1314.html")) ? "screen-1314.html" : "",
      tag: "$D:  Debug Information Switch",
      word: "writeln",
    });
    await realPage.goto(url(secondSite, "search.html") + "?q=string+length");
    const titles = await realPage.$$eval("#results a", (a) => a.map((e) => e.textContent));
    const at = titles.indexOf("Length (function)");
    check(at >= 0 && at < 3, `real: searching "string length" ranks "Length (function)" ${at + 1}.`);
    await realPage.close();
  }

  // The single page: every screen an anchor, the links within it.
  const single = process.env.SINGLE_PAGE;
  if (single) {
    const sp = watch(await browser.newPage());
    await sp.goto(url(single, "index.html"));
    const counts = await sp.evaluate(() => {
      const ids = new Set([...document.querySelectorAll("[id]")].map((e) => e.id));
      const links = [...document.querySelectorAll("main a[href]")].map((a) => a.getAttribute("href"));
      return {
        screens: document.querySelectorAll("section.single-screen").length,
        links: links.length,
        broken: links.filter((h) => !h.startsWith("#") || !ids.has(h.slice(1))),
      };
    });
    check(counts.screens > 1 && counts.links > 0 && counts.broken.length === 0,
      `the single page holds ${counts.screens} screens, its ${counts.links} links lead within it` +
      (counts.broken.length ? ` (broken: ${counts.broken.slice(0, 5).join(" ")})` : ""));
    await sp.emulateMediaType("print");
    await shot(sp, "single-page-print.png");
    await sp.pdf({ path: path.join(artifactDir, "single-page.pdf"), format: "A4" });
    check(fs.statSync(path.join(artifactDir, "single-page.pdf")).size > 1000, "the single page prints to a PDF");
    await sp.close();
  }

  const catalogue = process.env.CATALOGUE;
  let cataloguePages = 0;
  if (catalogue) {
    await page.goto(url(catalogue, "index.html"));
    const rows = await page.$$eval("table.catalogue tbody tr", (r) => r.length);
    check(rows >= 2, `the catalogue lists ${rows} help files`);
    const skipped = await page.$$eval("ul.skipped li", (l) => l.length);
    check(skipped >= 1, `the catalogue lists ${skipped} skipped files`);
    await shot(page, "catalogue.png");
    const cfail = [];
    for (const theme of THEMES) {
      await page.select("#theme", theme);
      for (const x of await page.evaluate(contrastFailures)) cfail.push(`${theme}: ${x}`);
    }
    await page.select("#theme", "");
    check(cfail.length === 0, "the catalogue has AA contrast in every theme");
    for (const x of cfail.slice(0, 5)) console.log(`     ${x}`);
    // The last row's site: its contents page, a screen from it.
    const siteHref = await page.$$eval("table.catalogue tbody a", (a) =>
      a[a.length - 1].getAttribute("href"));
    await Promise.all([page.waitForNavigation(),
      page.click(`table.catalogue a[href="${siteHref}"]`)]);
    check(page.url().endsWith(siteHref), `the catalogue leads to ${siteHref}`);
    check((await page.$$("pre.screen")).length >= 1, "the site from the catalogue shows its screen");
    await shot(page, "catalogue-site.png");
    await page.goBack();
    // The search of the catalogue, over every help file.
    const cword = process.env.CATALOGUE_WORD || "clipboard";
    await page.type("#q", cword);
    await Promise.all([page.waitForNavigation(), page.keyboard.press("Enter")]);
    await page.waitForFunction(() => document.querySelectorAll("#results li").length > 0 ||
      /No screen/.test(document.getElementById("search-status").textContent), { timeout: 5000 });
    const chits = await page.$$eval("#results a", (a) => a.map((e) => e.getAttribute("href")));
    check(chits.length > 0, `the catalogue's search for "${cword}" finds ${chits.length} screens`);
    await shot(page, "catalogue-search.png");
    await Promise.all([page.waitForNavigation(), page.click("#results a")]);
    check(page.url().endsWith(chits[0]), `a hit of the catalogue opens ${chits[0]}`);
    const ctext = await page.$$eval("pre.screen", (p) => p.map((e) => e.textContent).join(""));
    check(ctext.toLowerCase().includes(cword.toLowerCase()), `the screen opened holds "${cword}"`);
    for (const f of fs.readdirSync(catalogue).filter((f) => f.endsWith(".html"))) {
      await page.goto(url(catalogue, f));
      ++cataloguePages;
    }
  }
  check(problems.length === 0,
    `no console error on the ${pages.length + cataloguePages} pages`);
  for (const p of problems) console.log(`     ${p}`);
} finally {
  await browser.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
console.log(failures === 0 ? "browser test passed" : `browser test: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
