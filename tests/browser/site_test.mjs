// Opens a site written by lorvane-html in Chromium from file:// and checks
// what a reader does with it: the contents page, following a link and going
// back, moving between links with Tab, the search, the theme switch, a page
// with JavaScript off, and no console error on any page. Screenshots go to
// the artifact folder.
//
//   node site_test.mjs SITE_DIR ARTIFACT_DIR [SECOND_SITE_DIR]
//
// SECOND_SITE_DIR, when given, is a site of another help file whose
// contents page is only loaded and photographed (for looking at frames).
// Environment: CHROMIUM, the browser (default: chromium on the PATH);
// CATALOGUE, a collection's directory whose catalogue is opened, one site
// followed from it and searched for CATALOGUE_WORD in every help file.
import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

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
  const catalogue = process.env.CATALOGUE;
  let cataloguePages = 0;
  if (catalogue) {
    await page.goto(url(catalogue, "index.html"));
    const rows = await page.$$eval("table.catalogue tbody tr", (r) => r.length);
    check(rows >= 2, `the catalogue lists ${rows} help files`);
    const skipped = await page.$$eval("ul.skipped li", (l) => l.length);
    check(skipped >= 1, `the catalogue lists ${skipped} skipped files`);
    await shot(page, "catalogue.png");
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
