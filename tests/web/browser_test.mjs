// The browser build's end-to-end tests, in Debian's chromium (headless) driven by
// puppeteer-core: the input scripts of scripts/ run in the page and every shot must equal, pixel
// for pixel, the shot of the same script in a native headless run, with the same console bytes
// and exit code; the user's own keys and pointer must act as natively; the text edition must be
// linked; the music must reach Web Audio within 2 s of the start; bad input must give a message
// on the page. It prints the page's figures as it goes (measured, not tested): load to title,
// the tab's CPU on a still page, what the page loads, the audio latency. The published folder
// must hold only what it should and work offline from a sub-path, the one-file edition must
// run from file://, and the page and the text edition must pass axe.
//
//   node browser_test.mjs --page BUILD/web/site --single BUILD/web/zembrot7.html
//                         --native BUILD/release/run [--keep]
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {PNG} from 'pngjs';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
function option(name) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? path.resolve(args[i + 1]) : null;
}
const pageDir = option('--page');
const singleFile = option('--single');
const nativeDir = option('--native');
const keep = args.includes('--keep');
if (!pageDir || !singleFile || !nativeDir) {
  console.error(
      'usage: node browser_test.mjs --page BUILD/web/site --single BUILD/web/zembrot7.html ' +
      '--native BUILD/release/run [--keep]');
  process.exit(2);
}

const kMaxPageBytes = 3 * 1024 * 1024;
const kScreenWidth = 320;
const kRunTimeoutMs = 90_000;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zembrot-browser-'));

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}
function figure(what, value) { console.log(`     figure: ${what}: ${value}`); }

// ---- the native side: the same script, headless, for its shots, console and exit code ----
function runNative(script) {
  const folder = fs.mkdtempSync(path.join(scratch, 'native-'));
  for (const f of ['launcher', 'zembrot7.dat', 'zemb.mod'])
    fs.copyFileSync(path.join(nativeDir, f), path.join(folder, f));
  fs.chmodSync(path.join(folder, 'launcher'), 0o755);
  const r = spawnSync('./launcher', [], {
    cwd: folder,
    env: {
      PATH: '/usr/bin:/bin',
      ZEMBROT_VIDEO: 'headless',
      ZEMBROT_AUDIO: 'none',
      ZEMBROT_INPUT: path.join(here, 'scripts', script)
    },
    timeout: 60_000,
  });
  return {folder, code: r.status, console: r.stdout.toString('latin1'), err: r.stderr.toString()};
}

// ---- the page, served from a folder of its own with the scripts beside it ----
function servedFolder(name, leaveOut = []) {
  const folder = path.join(scratch, name);
  fs.mkdirSync(folder);
  for (const f of fs.readdirSync(pageDir))
    if (!leaveOut.includes(f)) fs.symlinkSync(path.join(pageDir, f), path.join(folder, f));
  for (const s of fs.readdirSync(path.join(here, 'scripts')))
    fs.copyFileSync(path.join(here, 'scripts', s), path.join(folder, s));
  return folder;
}

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};
// The folder at http://127.0.0.1:PORT/ + under (a sub-path such as 'issue7/', as a site that
// publishes the magazine beside other things would).
function serve(folder, under = '') {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let name = decodeURIComponent(url.pathname);
    if (!name.startsWith('/' + under)) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    name = name.slice(under.length + 1);
    const file = path.join(folder, name === '' || name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    res.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  userDataDir: path.join(scratch, 'profile'),
  args: [
    ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
    '--headless',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
  ],
});

// A fresh page on `folder`, with what it logs and loads recorded.
async function openPage(folder, query = '', prepare = null, under = '') {
  const server = await serve(folder, under);
  const page = await browser.newPage();
  const log = {errors: [], bytes: 0, files: []};
  page.on('console', (m) => {
    if (m.type() === 'error') log.errors.push(m.text());
  });
  page.on('pageerror', (e) => log.errors.push(e.message));
  page.on('response', async (r) => {
    if (r.status() >= 400) log.errors.push(`${r.status()} for ${new URL(r.url()).pathname}`);
    try {
      const body = await r.buffer();
      log.bytes += body.length;
      log.files.push(`${path.basename(new URL(r.url()).pathname)} ${body.length}`);
    } catch (e) { /* no body */
    }
  });
  if (prepare) await prepare(page);
  const url = `http://127.0.0.1:${server.address().port}/${under}index.html${query}`;
  await page.goto(url, {waitUntil: 'load'});
  return {
    page,
    log,
    url,
    close: async () => {
      await page.close();
      server.close();
    }
  };
}

async function start(page) {
  await page.waitForSelector('#start', {visible: true});
  await page.click('#start');
  return Date.now();
}

const hooks = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.zembrot)));

function decode(png) { return PNG.sync.read(png); }
// The first pixel where two pictures differ, or null.
function firstDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height)
    return `size ${a.width}x${a.height} vs ${b.width}x${b.height}`;
  for (let i = 0; i < a.data.length; i += 4) {
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] ||
        a.data[i + 2] !== b.data[i + 2]) {
      const p = i / 4;
      return `pixel (${p % a.width}, ${Math.floor(p / a.width)}): ` +
          `${a.data.slice(i, i + 3).join(',')} vs ${b.data.slice(i, i + 3).join(',')}`;
    }
  }
  return null;
}

// ---- the scripts: the same screens, console and exit code as natively ----
async function scriptRun(script, figures = false) {
  const native = runNative(script);
  check(
      native.code === 0,
      `${script}: the native run ends with 0 (got ${native.code}) ${native.err.trim()}`);
  const folder = servedFolder(`page-${path.basename(script, '.txt')}`);
  const {page, log, close} = await openPage(folder, `?input=${script}`);
  const started = await start(page);
  await page.waitForFunction(
      () => ['finished', 'error'].includes(window.zembrot.state),
      {timeout: kRunTimeoutMs, polling: 100});
  const h = await hooks(page);
  check(h.state === 'finished', `${script}: the page's run finishes (${h.state} ${h.error})`);
  check(h.exitCode === native.code, `${script}: exit code ${h.exitCode}, natively ${native.code}`);
  check(h.console === native.console, `${script}: the console's bytes are the native run's`);
  const shots = fs.readdirSync(native.folder).filter((f) => f.endsWith('.png')).sort();
  check(
      shots.length > 0 && shots.length === Object.keys(h.shots).length,
      `${script}: ${Object.keys(h.shots).length} shots in the page, ${shots.length} natively`);
  for (const name of shots) {
    const url = h.shots[name];
    if (!url) {
      check(false, `${script}: shot ${name} is missing in the page`);
      continue;
    }
    const mine = decode(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
    const theirs = decode(fs.readFileSync(path.join(native.folder, name)));
    const diff = firstDifference(mine, theirs);
    check(
        diff === null,
        `${script}: shot ${name} equals the native one${diff ? ' (' + diff + ')' : ''}`);
  }
  check(log.errors.length === 0, `${script}: no errors on the console ${log.errors.join(' | ')}`);
  check(
      log.bytes <= kMaxPageBytes,
      `${script}: the page loads ${log.bytes} bytes (at most ${kMaxPageBytes})`);
  if (figures)
    figure('what the page loads', `${(log.bytes / 1e6).toFixed(2)} MB (${log.files.join(', ')})`);
  if (figures && h.shotTimes['title.png'] !== undefined) {
    const navigation = await page.evaluate(() => performance.timeOrigin);
    figure(
        'page load to the title after its fade-in',
        `${Math.round(h.shotTimes['title.png'])} ms from navigation, ` +
            `${Math.round(navigation + h.shotTimes['title.png'] - started)} ms from the click`);
  }
  await close();
  return native.folder;
}

// ---- the text edition: linked from the page, UTF-8 pages that link the articles ----
async function textEdition() {
  const {page, log, close} = await openPage(servedFolder('page-text'));
  const href = await page.$eval('#text-edition', (a) => a.href).catch(() => null);
  check(href !== null, 'the page links the text edition');
  if (href) {
    await page.goto(href, {waitUntil: 'load'});
    const index = await page.evaluate(
        () => ({
          charset: document.characterSet,
          articles: [...document.querySelectorAll('a[href$=".html"]')].map((a) => a.href),
        }));
    check(
        index.charset === 'UTF-8' && index.articles.length > 0,
        `the text edition's contents: ${index.charset}, ${index.articles.length} article links`);
    if (index.articles.length > 0) {
      const response = await page.goto(index.articles[0], {waitUntil: 'load'});
      const text = await page.evaluate(() => document.body.innerText);
      check(
          response.ok() && text.trim().length > 0,
          `its first article opens (${path.basename(index.articles[0])}, ${
              text.length} characters)`);
    }
  }
  check(
      log.errors.length === 0, `text edition: no errors on the console ${log.errors.join(' | ')}`);
  await close();
}

// ---- the user's own keys and pointer: Space past the title, a click on the first line of the
// contents, the right button, then F12; the canvas shows what the native runs showed there ----
async function canvasPicture(page) {
  const url = await page.$eval('#screen', (c) => c.toDataURL('image/png'));
  return decode(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}
async function untilCanvasEquals(page, want, what) {
  let diff = 'never compared';
  for (const started = Date.now(); Date.now() - started < 15_000;) {
    diff = firstDifference(await canvasPicture(page), want);
    if (diff === null) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  check(diff === null, `${what}${diff ? ' (' + diff + ')' : ''}`);
}

async function userInput(tour, articles) {
  const folder = servedFolder('page-user');
  const downloads = path.join(scratch, 'downloads');
  fs.mkdirSync(downloads);
  const {page, log, close} = await openPage(folder, '?input=title-only.txt');
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await start(page);
  await page.waitForFunction(
      () => window.zembrot.shots['title.png'] !== undefined,
      {timeout: kRunTimeoutMs, polling: 100});
  await page.keyboard.press('Space');
  await untilCanvasEquals(
      page, decode(fs.readFileSync(path.join(tour, 'contents.png'))),
      'Space at the title: the canvas shows the contents');
  // The pointer, mapped from the canvas's size on the page to the screen's 320 x 200.
  const r = await page.$eval('#screen', (c) => {
    const b = c.getBoundingClientRect();
    return {x: b.left, y: b.top, w: b.width, h: b.height};
  });
  await page.mouse.move(r.x + 20.5 * r.w / 320, r.y + 20.5 * r.h / 200);
  await page.mouse.down();
  await new Promise((resolve) => setTimeout(resolve, 150));
  await page.mouse.up();
  const article = decode(fs.readFileSync(path.join(tour, 'article.png')));
  await untilCanvasEquals(page, article, 'a click on the first line: the canvas shows the article');
  // The right button, anywhere: back to the contents, as the articles script's last screen.
  await page.mouse.move(r.x + 160.5 * r.w / 320, r.y + 100.5 * r.h / 200);
  await page.mouse.down({button: 'right'});
  await new Promise((resolve) => setTimeout(resolve, 150));
  await page.mouse.up({button: 'right'});
  await untilCanvasEquals(
      page, decode(fs.readFileSync(path.join(articles, 'contents.png'))),
      'the right button: the canvas shows the contents');
  await page.keyboard.press('F12');
  let saved = [];
  for (const started = Date.now(); Date.now() - started < 10_000 && saved.length === 0;) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    saved = fs.readdirSync(downloads).filter((f) => f.endsWith('.png'));
  }
  const shown = decode(fs.readFileSync(path.join(articles, 'contents.png')));
  const diff = saved.length ?
      firstDifference(decode(fs.readFileSync(path.join(downloads, saved[0]))), shown) :
      'none saved';
  check(diff === null, `F12 saves the screen as a PNG (${saved.join(', ') || diff})`);
  check(log.errors.length === 0, `user input: no errors on the console ${log.errors.join(' | ')}`);
  await close();
}

// ---- the music reaches Web Audio, the still page's cost, the latency ----
const kClockTicks = Number(execFileSync('getconf', ['CLK_TCK']).toString()) || 100;
function browserCpuTimes() {
  // Every process of this browser (renderer, audio service, GPU process) and its user + system
  // time, found from the browser's own pid through each thread's children, never by scanning
  // every process of the machine. A process that ends meanwhile is simply gone.
  const read = (file) => {
    try {
      return fs.readFileSync(file, 'utf8');
    } catch (e) {
      return null;
    }
  };
  const times = new Map();
  const todo = [String(browser.process().pid)];
  const seen = new Set();
  while (todo.length) {
    const pid = todo.pop();
    if (seen.has(pid)) continue;
    seen.add(pid);
    const stat = read(`/proc/${pid}/stat`);
    if (stat === null) continue;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    times.set(pid, (Number(fields[11]) + Number(fields[12])) / kClockTicks);
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch (e) { /* gone */
    }
    for (const tid of tasks) {
      const kids = read(`/proc/${pid}/task/${tid}/children`);
      if (kids) todo.push(...kids.split(' ').filter((k) => /^[0-9]+$/.test(k)));
    }
  }
  return times;
}

// The CPU seconds the browser's processes spent between two readings: each process's own
// growth, so that one that ended in between (a short-lived helper) takes nothing away.
function cpuSecondsBetween(before, after) {
  let total = 0;
  for (const [pid, seconds] of after) total += Math.max(0, seconds - (before.get(pid) || 0));
  return total;
}

async function musicAndStillPage() {
  const folder = servedFolder('page-still');
  const {page, log, close} = await openPage(folder, '?input=to-contents.txt');
  const started = await start(page);
  let reached = null;
  while (Date.now() - started < 2000) {
    const a = await page.evaluate(() => window.zembrot.audio);
    if (a.rms > 0.001) {
      reached = Date.now() - started;
      break;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  check(
      reached !== null,
      `music reaches Web Audio within 2 s of the start (RMS above 0.001${
          reached !== null ? ', after ' + reached + ' ms' : ''})`);
  // The contents page, still: the reader polls the mouse and the music plays.
  await page.waitForFunction(
      () => window.zembrot.shots['contents.png'] !== undefined,
      {timeout: kRunTimeoutMs, polling: 100});
  await new Promise((r) => setTimeout(r, 1000));
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const metric = async (name) =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  const t0 = Date.now(), task0 = await metric('TaskDuration'), all0 = browserCpuTimes();
  await new Promise((r) => setTimeout(r, 5000));
  const seconds = (Date.now() - t0) / 1000;
  const task = ((await metric('TaskDuration')) - task0) / seconds;
  const all = cpuSecondsBetween(all0, browserCpuTimes()) / seconds;
  // Speed is measured here, not tested: a loaded machine makes any bound flaky.
  figure(
      'CPU of the still page',
      `${(task * 100).toFixed(1)} % of one core on the page's thread, ` +
          `${(all * 100).toFixed(1)} % for all the browser's processes` +
          (task < 0.15 ? '' : ' (above the 15 % it should stay under)'));
  // The latency: the context's own and the output's, and the most sound ever queued ahead.
  const a = await page.evaluate(() => window.zembrot.audio);
  const worst = a.baseLatency + a.outputLatency + a.queueMaxSeconds;
  const ms = (seconds) => `${(seconds * 1000).toFixed(1)} ms`;
  figure(
      'audio latency',
      `${ms(worst)} at most: baseLatency ${ms(a.baseLatency)} + outputLatency ` +
          `${ms(a.outputLatency)} + queue at most ${ms(a.queueMaxSeconds)}` +
          (worst < 0.1 ? '' : ' (above the 100 ms it should stay under)') +
          `; ${a.frames} frames at ${a.rate} Hz (${a.dropped} dropped), ${
              a.underruns} underruns, RMS ${a.rms.toFixed(4)}`);
  check(log.errors.length === 0, `still page: no errors on the console ${log.errors.join(' | ')}`);
  await close();
}

// ---- bad input: a message on the page, never a blank canvas ----
async function message(folder, query, prepare, what, pattern) {
  const {page, close} = await openPage(folder, query, prepare);
  const button = await page.$('#start');
  if (button && await button.isVisible()) await page.click('#start');
  await page.waitForFunction(
      () => window.zembrot && window.zembrot.state === 'error' ||
          (window.zembrot && window.zembrot.state === 'finished'),
      {timeout: kRunTimeoutMs, polling: 100});
  const shown = await page.$eval(
      '#message', (e) => getComputedStyle(e).display !== 'none' ? e.textContent : '');
  check(pattern.test(shown), `${what}: the page says so ("${shown.replace(/\n/g, ' ')}")`);
  await close();
}

async function badInput() {
  const full = servedFolder('page-bad');
  await message(
      full, '?input=no-such-script.txt', null, 'a missing input script',
      /no-such-script\.txt.*404/);
  await message(
      full, '?input=malformed.txt', null, 'a malformed input script', /malformed\.txt.*line 3/);
  await message(
      servedFolder('page-no-data', ['zembrot7.dat']), '', null, 'a missing data file',
      /zembrot7\.dat.*404/);
  await message(
      servedFolder('page-no-code', ['zembrot.wasm']), '', null, 'a missing program',
      /zembrot\.wasm.*404/);
  await message(
      full, '', (p) => p.evaluateOnNewDocument(() => {
        delete window.WebAssembly;
      }),
      'a browser without WebAssembly', /WebAssembly/);
  await message(
      full, '', (p) => p.evaluateOnNewDocument(() => {
        delete window.AudioContext;
        delete window.webkitAudioContext;
      }),
      'a browser without Web Audio', /Web Audio/);
}

// ---- the published folder: the site's files and only those, none naming the build ----
const kSiteEntries = [
  'icons', 'index.html', 'service-worker.js', 'text', 'zemb.mod', 'zembrot-page.js', 'zembrot.js',
  'zembrot.wasm', 'zembrot.webmanifest', 'zembrot7.dat'
];
const kIcons = ['zembrot-192.png', 'zembrot-32.png', 'zembrot-512.png'];
function filesUnder(folder, prefix = '') {
  const out = [];
  for (const entry of fs.readdirSync(folder, {withFileTypes: true})) {
    if (entry.isDirectory()) {
      out.push(...filesUnder(path.join(folder, entry.name), prefix + entry.name + '/'));
    } else {
      out.push(prefix + entry.name);
    }
  }
  return out.sort();
}
const sameList = (a, b) => JSON.stringify([...a].sort()) === JSON.stringify([...b].sort());

function siteFolder() {
  const top = fs.readdirSync(pageDir);
  check(sameList(top, kSiteEntries), `the site folder holds exactly: ${top.sort().join(' ')}`);
  const icons = fs.readdirSync(path.join(pageDir, 'icons'));
  check(sameList(icons, kIcons), `icons/ holds the icons only: ${icons.sort().join(' ')}`);
  const contents = fs.readFileSync(path.join(pageDir, 'text', 'index.html'), 'utf8');
  const linked = [...contents.matchAll(/<a href="([0-9A-Za-z_-]+\.html)"/g)].map((m) => m[1]);
  const text = fs.readdirSync(path.join(pageDir, 'text'));
  check(
      linked.length > 0 && sameList(text, ['index.html', ...linked]),
      `text/ holds its contents and the ${linked.length} articles it links (${text.length} files)`);
  // The worker keeps every file of the folder, so the site opens offline as a whole.
  const worker = fs.readFileSync(path.join(pageDir, 'service-worker.js'), 'utf8');
  const listed = JSON.parse((worker.match(/^const kSite = (\{.*\});$/m) || [null, '{}'])[1]);
  const all = filesUnder(pageDir).filter((f) => f !== 'service-worker.js');
  check(
      sameList(listed.files || [], all) && /^zembrot7-[0-9a-f]{16}$/.test(listed.cache),
      `the service worker's cache ${listed.cache} lists the folder's ${all.length} files`);
  // No file of the site (nor the one file) names the build's folder or the source tree.
  const build = path.dirname(pageDir), source = path.resolve(here, '..', '..');
  const leaks = [];
  for (const file of [...filesUnder(pageDir).map((f) => path.join(pageDir, f)), singleFile]) {
    const bytes = fs.readFileSync(file);
    for (const folder of [build, source])
      if (bytes.includes(folder)) leaks.push(`${path.basename(file)} names ${folder}`);
  }
  check(leaks.length === 0, `no published file names the build's folders ${leaks.join(', ')}`);
}

// ---- loading: the four files are asked for at once; a click before they have arrived shows
// how much of the total has ----
// In the page: what the loading shows once it shows a part of the total, [bar's max, text].
function loadingShown() {
  const bar = document.getElementById('progress');
  const text = document.getElementById('loaded').textContent;
  const visible = !document.getElementById('loading').hidden;
  return visible && bar.value > 0 && bar.value < bar.max && text.includes(' of ') &&
      [bar.max, text];
}
async function loadingProgress() {
  const kFour = ['zembrot.wasm', 'zembrot.js', 'zembrot7.dat', 'zemb.mod'];
  const total = kFour.reduce((sum, f) => sum + fs.statSync(path.join(pageDir, f)).size, 0);
  const asked = {}, arrived = {};
  const {page, log, close} =
      await openPage(servedFolder('page-slow'), '?input=title-only.txt', async (p) => {
        // About 1.1 MB at 4 Mbit/s: two seconds to click into.
        await p.emulateNetworkConditions({download: 4e6 / 8, upload: 1e6 / 8, latency: 40});
        const name = (r) => path.basename(new URL(r.url()).pathname);
        p.on('request', (r) => asked[name(r)] = Date.now());
        p.on('requestfinished', (r) => arrived[name(r)] = Date.now());
      });
  await start(page);
  const handle =
      await page.waitForFunction(loadingShown, {timeout: 10_000, polling: 20}).catch(() => null);
  const shown = handle && await handle.jsonValue();
  const kb = Math.round(total / 1024).toLocaleString('en') + ' KB';
  check(
      shown !== null && shown[0] === total && shown[1].endsWith(' of ' + kb),
      `a click before the files arrive shows the loading: "${shown && shown[1]}" of ${
          total} bytes`);
  await page.waitForFunction(
      () => window.zembrot.shots['title.png'] !== undefined,
      {timeout: kRunTimeoutMs, polling: 100});
  const firstArrival = Math.min(...kFour.map((f) => arrived[f] ?? Infinity));
  check(
      kFour.every((f) => asked[f] !== undefined && asked[f] < firstArrival),
      `the four files are asked for at once, before any of them has arrived`);
  await page.emulateNetworkConditions(null);
  check(
      log.errors.length === 0, `slow loading: no errors on the console ${log.errors.join(' | ')}`);
  await close();
}

// ---- offline: after a first visit the service worker serves the whole site, here from a
// sub-path; the manifest and its icons make the page installable ----
async function offline(tour) {
  const {page, log, url, close} = await openPage(servedFolder('page-offline'), '', null, 'issue7/');
  const ready =
      await page
          .waitForFunction(
              () => navigator.serviceWorker.ready.then((r) => r.active !== null), {timeout: 30_000})
          .then(() => true, () => false);
  check(ready, 'the first visit installs the service worker');
  const cdp = await page.createCDPSession();
  const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
  check(
      installabilityErrors.length === 0,
      `the page can be installed as an app ${JSON.stringify(installabilityErrors)}`);
  await page.setOfflineMode(true);
  await page.reload({waitUntil: 'load'});
  await start(page);
  await untilCanvasEquals(
      page, decode(fs.readFileSync(path.join(tour, 'title.png'))),
      'offline, reloaded from a sub-path: the title shows');
  await page.keyboard.press('Space');
  await untilCanvasEquals(
      page, decode(fs.readFileSync(path.join(tour, 'contents.png'))),
      'offline: Space at the title shows the contents');
  const text =
      await page.goto(new URL('text/index.html', url).href, {waitUntil: 'load'}).catch(() => null);
  check(text !== null && text.ok(), 'offline: the text edition opens');
  await page.setOfflineMode(false);
  check(log.errors.length === 0, `offline: no errors on the console ${log.errors.join(' | ')}`);
  await close();
}

// ---- the one file: from file://, alone in its folder, the title as natively and the music
// in Web Audio ----
async function oneFileEdition(tour) {
  const size = fs.statSync(singleFile).size;
  check(size <= 2 * 1024 * 1024, `zembrot7.html is ${size} bytes (at most 2 MiB)`);
  const alone = path.join(scratch, 'one-file', 'zembrot7.html');
  fs.mkdirSync(path.dirname(alone));
  fs.copyFileSync(singleFile, alone);
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pathToFileURL(alone).href, {waitUntil: 'load'});
  const started = await start(page);
  await untilCanvasEquals(
      page, decode(fs.readFileSync(path.join(tour, 'title.png'))),
      'the one file opened from file://: the title equals the native one');
  let rms = 0;
  while (Date.now() - started < 10_000 && rms <= 0.001) {
    rms = await page.evaluate(() => window.zembrot.audio.rms);
    await new Promise((r) => setTimeout(r, 50));
  }
  check(rms > 0.001, `the one file plays its music in Web Audio (RMS ${rms.toFixed(4)})`);
  check(errors.length === 0, `the one file: no errors on the console ${errors.join(' | ')}`);
  await page.close();
}

// ---- axe in the page (before the start and while it runs) and in two text pages: nothing of
// moderate impact or more ----
const axePath = createRequire(import.meta.url).resolve('axe-core');
async function axeCheck(page, what) {
  await page.addScriptTag({path: axePath});
  const found = await page.evaluate(async () => {
    // Targets at least 24 px apart, as Lighthouse asks too.
    const result = await window.axe.run(document, {rules: {'target-size': {enabled: true}}});
    return result.violations.map((v) => ({id: v.id, impact: v.impact, nodes: v.nodes.length}));
  });
  const bad = found.filter((v) => ['moderate', 'serious', 'critical'].includes(v.impact));
  check(
      bad.length === 0,
      `axe, ${what}: no violation of moderate impact or more ${
          bad.map((v) => `${v.id} (${v.impact}, ${v.nodes} nodes)`).join(', ')}`);
}

async function accessibility() {
  const {page, url, close} = await openPage(servedFolder('page-axe'), '?input=title-only.txt');
  await axeCheck(page, 'the page before the start');
  await start(page);
  await page.waitForFunction(
      () => window.zembrot.shots['title.png'] !== undefined,
      {timeout: kRunTimeoutMs, polling: 100});
  await axeCheck(page, 'the page while the magazine runs');
  const heading = await page.$eval('h1', (h) => h.textContent).catch(() => null);
  check(heading !== null, `the running page keeps its heading ("${heading}")`);
  // The text edition on a phone, where its bars of links wrap: the contents and the third
  // article (whose bar names two long titles).
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true});
  const contents = new URL('text/index.html', url).href;
  await page.goto(contents, {waitUntil: 'load'});
  await axeCheck(page, 'the text edition\'s contents on a phone');
  const back = await page.$eval('a[href="../index.html"]', (a) => a.href).catch(() => null);
  check(back === new URL('index.html', url).href, 'the text edition links back to the magazine');
  const articles = await page.$$eval('main li a', (links) => links.map((a) => a.href));
  check(articles.length >= 3, `the contents list the articles (${articles.length})`);
  if (articles.length >= 3) {
    await page.goto(articles[2], {waitUntil: 'load'});
    await axeCheck(page, `the article ${path.basename(articles[2])} on a phone`);
  }
  await close();
}

// ---- the picture's size: whole device pixels per picture pixel (5 x 6 at 4:3, or multiples)
// where the stage has room, a sharp 4:3 fraction where it has not ----
async function wholePixels() {
  const {page, close} = await openPage(servedFolder('page-scale'), '?input=title-only.txt');
  await start(page);
  await page.waitForFunction(
      () => window.zembrot.shots['title.png'] !== undefined,
      {timeout: kRunTimeoutMs, polling: 100});
  const picture = await canvasPicture(page);
  for (const c
           of [{width: 1800, height: 1500, ratio: 1, want: [1600, 1200]},
               {width: 1100, height: 800, ratio: 2, want: [800, 600]},
               {width: 1601, height: 1290, ratio: 1, want: [1600, 1200]},
               {width: 1500, height: 1000, ratio: 1, want: null},
               {width: 390, height: 844, ratio: 3, want: null},
  ]) {
    const what = `${c.width} x ${c.height} at ${c.ratio} device pixels a CSS pixel`;
    await page.setViewport({width: c.width, height: c.height, deviceScaleFactor: c.ratio});
    await page.evaluate(
        () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const box = await page.$eval('#screen', (e) => {
      const r = e.getBoundingClientRect();
      return {x: r.left, y: r.top, width: r.width, height: r.height};
    });
    if (!c.want) {
      check(
          Math.abs(box.width * 3 - box.height * 4) < 4 && box.width > 0,
          `${what}: the canvas is 4:3 (${box.width} x ${box.height})`);
      continue;
    }
    const sized = box.width === c.want[0] && box.height === c.want[1];
    check(sized, `${what}: the canvas is ${c.want.join(' x ')} (${box.width} x ${box.height})`);
    if (!sized) continue;
    // Each picture pixel is a block of 5 x 6 device pixels of its own colour on the screen.
    const shot = decode(Buffer.from(await page.screenshot({clip: box, type: 'png'})));
    const times = shot.width / kScreenWidth / 5;
    let wrong = null;
    for (let y = 0; y < shot.height && !wrong; ++y) {
      for (let x = 0; x < shot.width; ++x) {
        const p = 4 * (Math.floor(y / (6 * times)) * kScreenWidth + Math.floor(x / (5 * times)));
        const q = 4 * (y * shot.width + x);
        if (shot.data[q] !== picture.data[p] || shot.data[q + 1] !== picture.data[p + 1] ||
            shot.data[q + 2] !== picture.data[p + 2]) {
          wrong = `device pixel (${x}, ${y})`;
          break;
        }
      }
    }
    check(
        wrong === null && shot.width === 1600 * times && shot.height === 1200 * times,
        `${what}: every picture pixel is ${5 * times} x ${6 * times} device pixels${
            wrong ? ' (not at ' + wrong + ')' : ''}`);
  }
  await close();
}
// ---- every reader's hands: touch on a phone, the keyboard alone, the page's volume and
// reading again. Each ends on a screen that a native run of the clicks these stand for shows ----
const nativeShot = (run, name) => decode(fs.readFileSync(path.join(run, name)));
// The middle of screen pixel (x, y) in the page's coordinates.
async function screenPoint(page, x, y) {
  const r = await page.$eval('#screen', (c) => {
    const b = c.getBoundingClientRect();
    return {x: b.left, y: b.top, w: b.width, h: b.height};
  });
  return {x: r.x + (x + 0.5) * r.w / kScreenWidth, y: r.y + (y + 0.5) * r.h / 200};
}
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
async function untilTitle(page) {
  await page.waitForFunction(
      () => window.zembrot.shots['title.png'] !== undefined,
      {timeout: kRunTimeoutMs, polling: 100});
}

async function phone() {
  const native = runNative('touch.txt');
  check(native.code === 0, `touch.txt: the native run ends with 0 (got ${native.code})`);
  const {page, log, close} = await openPage(servedFolder('page-phone'), '?input=title-only.txt');
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
                          hasTouch: true});
  await page.tap('#start');
  await untilTitle(page);
  const tap = async (x, y) => {
    const p = await screenPoint(page, x, y);
    await page.touchscreen.tap(p.x, p.y);
  };
  await tap(160, 100);
  await untilCanvasEquals(page, nativeShot(native.folder, 'contents.png'),
                          'phone: a tap passes the title');
  await tap(20, 20);
  await untilCanvasEquals(page, nativeShot(native.folder, 'article.png'),
                          'phone: a tap on the first line opens it, the pointer off the text');
  await tap(104, 174);  // the top left corner of the right arrow button's face
  await untilCanvasEquals(page, nativeShot(native.folder, 'page2.png'),
                          'phone: a tap at the corner of the right arrow\'s face turns the page');
  const from = await screenPoint(page, 250, 100);
  await page.touchscreen.touchStart(from.x, from.y);
  for (const x of [220, 190, 160, 150]) {
    const p = await screenPoint(page, x, 102);
    await page.touchscreen.touchMove(p.x, p.y);
  }
  await page.touchscreen.touchEnd();
  await untilCanvasEquals(page, nativeShot(native.folder, 'page3.png'),
                          'phone: a swipe to the left turns the page');
  const hold = await screenPoint(page, 160, 100);
  await page.touchscreen.touchStart(hold.x, hold.y);
  await pause(800);
  await page.touchscreen.touchEnd();
  await untilCanvasEquals(page, nativeShot(native.folder, 'back.png'),
                          'phone: a long press returns to the contents');
  // The bar under the canvas in one row inside the narrowest phone's width.
  await page.setViewport({width: 360, height: 740, deviceScaleFactor: 3, isMobile: true,
                          hasTouch: true});
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const bar = await page.$eval('#bar', (b) => {
    const items = [...b.children].filter((c) => c.getBoundingClientRect().width > 0);
    const boxes = items.map((c) => c.getBoundingClientRect());
    return {
      rows: new Set(boxes.map((r) => Math.round((r.top + r.bottom) / 2))).size,
      left: Math.min(...boxes.map((r) => r.left)),
      right: Math.max(...boxes.map((r) => r.right)),
      overflows: b.scrollWidth > b.clientWidth,
      width: window.innerWidth,
    };
  });
  check(bar.rows === 1 && bar.left >= 0 && bar.right <= bar.width && !bar.overflows,
        `phone: at ${bar.width} px the bar is one row inside the page (${bar.rows} rows, ` +
            `${Math.round(bar.left)}..${Math.round(bar.right)} px)`);
  check(log.errors.length === 0, `phone: no errors on the console ${log.errors.join(' | ')}`);
  await close();
}

async function keyboardAlone(tour) {
  const native = runNative('keyboard.txt');
  check(native.code === 0, `keyboard.txt: the native run ends with 0 (got ${native.code})`);
  const {page, log, close} = await openPage(servedFolder('page-keyboard'), '?input=title-only.txt');
  const focused = () => page.evaluate(() => document.activeElement.id);
  await page.waitForSelector('#start', {visible: true});
  await page.keyboard.press('Tab');
  const first = await focused();
  check(first === 'text-first', `keyboard: the text edition comes first in the tab order (${first})`);
  await page.keyboard.press('Tab');
  check(await focused() === 'start', 'keyboard: then the start button');
  await page.keyboard.press('Enter');
  await untilTitle(page);
  await page.keyboard.press('Space');
  const contents = nativeShot(native.folder, 'contents.png');
  await untilCanvasEquals(page, contents, 'keyboard: Space passes the title');
  // From the canvas, Tab to the page's controls and back: the program sees none of it (any key
  // would quit it).
  const canvas = await focused();
  await page.keyboard.press('Tab');
  const control = await focused();
  await page.keyboard.press('Tab');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  const back = await focused();
  await pause(500);
  const h = await hooks(page);
  check(canvas === 'screen' && control === 'fullscreen' && back === 'screen' &&
            h.state === 'running' && firstDifference(await canvasPicture(page), contents) === null,
        `keyboard: from the canvas (${canvas}) Tab reaches the page's controls (${control}) ` +
            `and Shift+Tab the canvas again (${back}); the program sees no key (${h.state})`);
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']) {
    await page.keyboard.press(key);
    await pause(60);
  }
  await untilCanvasEquals(page, nativeShot(native.folder, 'third.png'),
                          'keyboard: Down three times and Enter open the third article');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.zembrot.state === 'finished',
                             {timeout: kRunTimeoutMs, polling: 100});
  const ended = await hooks(page);
  check(ended.exitCode === 0 && ended.console === native.console,
        `keyboard: Escape quits, with the native run's console (exit ${ended.exitCode})`);
  // Reading again: the button has the focus once the banner shows.
  const again = await focused();
  await page.keyboard.press('Enter');
  await untilTitle(page);
  await untilCanvasEquals(page, nativeShot(tour, 'title.png'),
                          `keyboard: "Read again" (${again}) starts the magazine again at its title`);
  check(log.errors.length === 0, `keyboard: no errors on the console ${log.errors.join(' | ')}`);
  await close();
}

async function pageVolume(tour) {
  const {page, log, close} = await openPage(servedFolder('page-volume'), '?input=to-contents.txt');
  await start(page);
  await page.waitForFunction(
      () => window.zembrot.shots['contents.png'] !== undefined && window.zembrot.audio.rms > 0.01,
      {timeout: kRunTimeoutMs, polling: 100});
  const before = await hooks(page);
  const audio = async () => (await hooks(page)).audio;
  await page.keyboard.press('m');
  await pause(300);
  const muted = await audio();
  await page.keyboard.press('m');
  await pause(300);
  const unmuted = await audio();
  await page.click('#mute');
  const byButton = await audio();
  await page.click('#mute');
  await page.$eval('#volume', (v) => {
    v.value = '50';
    v.dispatchEvent(new Event('input', {bubbles: true}));
  });
  await pause(300);
  const half = await audio();
  const after = await hooks(page);
  check(muted.rms === 0 && muted.cardRms > 0.01 && unmuted.rms > 0.01 && byButton.rms === 0,
        `volume: M and the mute button silence what plays (RMS ${muted.rms}, ` +
            `${byButton.rms}), the card goes on (${muted.cardRms.toFixed(4)}), M again ` +
            `brings it back (${unmuted.rms.toFixed(4)})`);
  check(Math.abs(half.rms - half.cardRms / 2) < 1e-6 && half.cardRms > 0.01,
        `volume: the slider at 50 plays half the card's level (${half.rms.toFixed(4)} of ` +
            `${half.cardRms.toFixed(4)})`);
  check(after.state === 'running' && after.console === before.console &&
            firstDifference(await canvasPicture(page), nativeShot(tour, 'contents.png')) === null,
        'volume: M does not quit, and neither the console nor the screen changes');
  check(log.errors.length === 0, `volume: no errors on the console ${log.errors.join(' | ')}`);
  await close();
  // With the original keys, M reaches the program, which quits on any key.
  const original = await openPage(servedFolder('page-original'), '?input=to-contents.txt&keys=original');
  await start(original.page);
  await original.page.waitForFunction(() => window.zembrot.shots['contents.png'] !== undefined,
                                      {timeout: kRunTimeoutMs, polling: 100});
  await original.page.keyboard.press('m');
  const quit = await original.page
                   .waitForFunction(() => window.zembrot.state === 'finished',
                                    {timeout: 20_000, polling: 100})
                   .then(() => true, () => false);
  check(quit, 'volume: with ?keys=original, M reaches the program (and quits it)');
  await original.close();
}

try {
  const tour = await scriptRun('tour.txt', true);
  const articles = await scriptRun('articles.txt');
  await scriptRun('page-keys.txt');
  await userInput(tour, articles);
  await phone();
  await keyboardAlone(tour);
  await pageVolume(tour);
  await textEdition();
  await musicAndStillPage();
  await badInput();
  siteFolder();
  await loadingProgress();
  await offline(tour);
  await oneFileEdition(tour);
  await accessibility();
  await wholePixels();
} catch (e) {
  check(false, `the browser tests ran to their end: ${e.stack || e}`);
} finally {
  await browser.close();
  if (!keep) fs.rmSync(scratch, {recursive: true, force: true});
}
console.log(failures === 0 ? 'browser tests: all passed' : `browser tests: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
