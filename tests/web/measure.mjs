// SPDX-License-Identifier: MIT
// The browser edition's figures, measured rather than tested (a loaded machine moves them, so
// none of them is a bound in CI): Lighthouse's scores for the page before the click, the page
// after the start and two pages of the text edition, on mobile and desktop; the time from a
// cold load to the title on a slow network; the time from a click to the first picture once
// the files are there; the size of the one-file edition. The site is served as
// ./zembrot.sh web serves it, by python's http.server (and, for the slow network, also
// compressed, as most web hosts serve it).
//
//   CHROME_PATH=/usr/bin/chromium node measure.mjs --page BUILD/web/site \
//       [--single BUILD/web/zembrot7.html] [--runs N]
import lighthouse, {desktopConfig, startFlow} from 'lighthouse';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const args = process.argv.slice(2);
function option(name) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : null;
}
const site = option('--page') && path.resolve(option('--page'));
const single = option('--single') && path.resolve(option('--single'));
const runs = Number(option('--runs') || 3);
if (!site) {
  console.error('usage: node measure.mjs --page BUILD/web/site [--single FILE] [--runs N]');
  process.exit(2);
}
const chrome = process.env.CHROME_PATH || '/usr/bin/chromium';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zembrot-measure-'));

// The site with the input scripts beside it (title-only.txt marks the title after its fade-in).
const served = path.join(scratch, 'site');
fs.mkdirSync(served);
for (const f of fs.readdirSync(site)) fs.symlinkSync(path.join(site, f), path.join(served, f));
const scripts = path.join(path.dirname(new URL(import.meta.url).pathname), 'scripts');
fs.copyFileSync(path.join(scripts, 'title-only.txt'), path.join(served, 'title-only.txt'));

function serve() {
  const server = spawn(
      'python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', served],
      {stdio: ['ignore', 'pipe', 'ignore']});
  return new Promise((resolve, reject) => {
    server.stdout.on('data', (d) => {
      const m = /port (\d+)/.exec(d.toString());
      if (m) resolve({server, base: `http://127.0.0.1:${m[1]}/`});
    });
    server.on('exit', () => reject(new Error('http.server ended')));
  });
}

// The same folder compressed as a web host would serve it: gzip for everything but the PNGs.
const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};
function serveCompressed() {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.join(served, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(served) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const type = kTypes[path.extname(file)] || 'application/octet-stream';
    const body = fs.readFileSync(file);
    if (type === 'image/png' || !/gzip/.test(req.headers['accept-encoding'] || '')) {
      res.writeHead(200, {'Content-Type': type, 'Content-Length': body.length});
      res.end(body);
      return;
    }
    const packed = zlib.gzipSync(body, {level: 9});
    res.writeHead(200, {
      'Content-Type': type,
      'Content-Encoding': 'gzip',
      'Content-Length': packed.length,
    });
    res.end(packed);
  });
  return new Promise(
      (resolve) =>
          server.listen(0, '127.0.0.1', () => resolve({
                                          server,
                                          base: `http://127.0.0.1:${server.address().port}/`,
                                        })));
}

const launch = () => puppeteer.launch({
  executablePath: chrome,
  headless: true,
  userDataDir: fs.mkdtempSync(path.join(scratch, 'profile-')),
  args: ['--headless=new', '--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
});

const kCategories = ['performance', 'accessibility', 'best-practices', 'seo'];
// The categories' scores, leaving out one that has nothing to score in the mode (performance
// in a snapshot).
function scores(lhr) {
  const scored = (c) =>
      c && c.auditRefs.some((r) => r.weight > 0 && lhr.audits[r.id].score !== null);
  return kCategories.filter((c) => scored(lhr.categories[c]))
      .map((c) => `${c} ${Math.round(lhr.categories[c].score * 100)}`)
      .join(', ');
}
// In the page: window.firstPicture is when the canvas first gets a picture.
function markFirstPicture() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(...a) {
    if (window.firstPicture === undefined) window.firstPicture = performance.now();
    return put.apply(this, a);
  };
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const {server, base} = await serve();
const page = new URL('index.html', base).href;
const textPages =
    [new URL('text/index.html', base).href, new URL('text/03-mode13h.html', base).href];
try {
  for (const [form, config] of [['mobile', undefined], ['desktop', desktopConfig]]) {
    // The page before the click, then the start and the title (a timespan), then the running
    // page (a snapshot), each in a fresh browser.
    const browser = await launch();
    const tab = await browser.newPage();
    const flow = await startFlow(tab, {config, flags: {onlyCategories: kCategories}});
    await flow.navigate(page + '?input=title-only.txt');
    await flow.startTimespan();
    await tab.click('#start');
    await tab.waitForFunction(
        () => window.zembrot.shots['title.png'] !== undefined, {timeout: 60_000, polling: 100});
    await flow.endTimespan();
    await flow.snapshot();
    const steps = (await flow.createFlowResult()).steps;
    console.log(`lighthouse ${form}: the page before the click: ${scores(steps[0].lhr)}`);
    console.log(`lighthouse ${form}: the start to the title: ${scores(steps[1].lhr)}`);
    console.log(`lighthouse ${form}: the page after the start: ${scores(steps[2].lhr)}`);
    await browser.close();
    for (const url of textPages) {
      const other = await launch();
      const result = await lighthouse(
          url, {onlyCategories: kCategories, logLevel: 'error'}, config, await other.newPage());
      console.log(`lighthouse ${form}: ${new URL(url).pathname}: ${scores(result.lhr)}`);
      await other.close();
    }
  }

  // A cold load on a slow network (1.6 Mbit/s down, 750 kbit/s up, 150 ms round trips): the
  // reader clicks as soon as the button shows; the first picture, and the title after its
  // fade-in, count from the navigation. Served as it is, then compressed as most web hosts
  // do; then a second visit in the same browser, from the service worker's cache.
  const {server: gzipServer, base: gzipBase} = await serveCompressed();
  for (const [what, from, again] of [
           ['a cold load', page, false],
           ['a cold load, compressed', new URL('index.html', gzipBase).href, false],
           ['the second visit', page, true],
  ]) {
    const first = [], title = [];
    for (let i = 0; i < runs; ++i) {
      const browser = await launch();
      const tab = await browser.newPage();
      await tab.emulateNetworkConditions({download: 1.6e6 / 8, upload: 750e3 / 8, latency: 150});
      await tab.evaluateOnNewDocument(markFirstPicture);
      if (again) {
        await tab.goto(from, {waitUntil: 'load'});
        await tab.waitForFunction(
            () => navigator.serviceWorker.ready.then((r) => r.active !== null), {timeout: 120_000});
      }
      await tab.goto(from + '?input=title-only.txt', {waitUntil: 'domcontentloaded'});
      await tab.waitForSelector('#start', {visible: true});
      await tab.click('#start');
      await tab.waitForFunction(
          () => window.zembrot.shots['title.png'] !== undefined, {timeout: 120_000, polling: 50});
      const t = await tab.evaluate(
          () => ({title: window.zembrot.shotTimes['title.png'], first: window.firstPicture}));
      title.push(t.title);
      first.push(t.first);
      await browser.close();
    }
    console.log(`${what} at 1.6 Mbit/s and 150 ms, median of ${runs}: first picture ${
        Math.round(median(first))} ms, the title after its fade-in ${
        Math.round(median(title))} ms from the navigation`);
  }
  gzipServer.close();

  // Once the files are there: the click to the first picture.
  const click = [];
  for (let i = 0; i < runs; ++i) {
    const browser = await launch();
    const tab = await browser.newPage();
    await tab.goto(page, {waitUntil: 'load'});
    await tab.waitForFunction(
        () => ['zembrot.wasm', 'zembrot.js', 'zembrot7.dat', 'zemb.mod'].every(
            (f) => performance.getEntriesByType('resource')
                       .some((e) => e.name.endsWith('/' + f) && e.responseEnd > 0)),
        {timeout: 30_000, polling: 50});
    await new Promise((r) => setTimeout(r, 300));
    await tab.evaluate(markFirstPicture);
    await tab.evaluate(() => {
      document.getElementById('overlay').addEventListener('click', () => {
        window.clickedAt = performance.now();
      }, {capture: true});
    });
    await tab.click('#start');
    await tab.waitForFunction(() => window.firstPicture !== undefined, {timeout: 30_000});
    click.push(await tab.evaluate(() => window.firstPicture - window.clickedAt));
    await browser.close();
  }
  console.log(`the click to the first picture, files loaded, median of ${runs}: ${
      Math.round(median(click))} ms`);
  if (single) console.log(`zembrot7.html: ${fs.statSync(single).size} bytes`);
} finally {
  server.kill();
  fs.rmSync(scratch, {recursive: true, force: true});
}
