// The browser build's end-to-end tests, in Debian's chromium (headless) driven by
// puppeteer-core: the input scripts of scripts/ run in the page and every shot must equal, pixel
// for pixel, the shot of the same script in a native headless run, with the same console bytes
// and exit code; the user's own keys and pointer must act as natively; the text edition must be
// linked; the music must reach Web Audio within 2 s of the start; bad input must give a message
// on the page. It prints the page's figures as it goes (measured, not tested): load to title,
// the tab's CPU on a still page, what the page loads, the audio latency.
//
//   node browser_test.mjs --page BUILD/web --native BUILD/release/run [--keep]
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {PNG} from 'pngjs';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
function option(name) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? path.resolve(args[i + 1]) : null;
}
const pageDir = option('--page');
const nativeDir = option('--native');
const keep = args.includes('--keep');
if (!pageDir || !nativeDir) {
  console.error(
      'usage: node browser_test.mjs --page BUILD/web --native BUILD/release/run [--keep]');
  process.exit(2);
}

const kPageFiles =
    ['index.html', 'zembrot-page.js', 'zembrot.js', 'zembrot.wasm', 'zembrot7.dat', 'zemb.mod'];
const kMaxPageBytes = 3 * 1024 * 1024;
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
  for (const f of kPageFiles)
    if (!leaveOut.includes(f)) fs.symlinkSync(path.join(pageDir, f), path.join(folder, f));
  const text = path.join(pageDir, 'text');
  if (fs.existsSync(text)) fs.symlinkSync(text, path.join(folder, 'text'));
  for (const s of fs.readdirSync(path.join(here, 'scripts')))
    fs.copyFileSync(path.join(here, 'scripts', s), path.join(folder, s));
  return folder;
}

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain'
};
function serve(folder) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/favicon.ico') {
      // The browser asks every site for one; the text edition's pages name none.
      res.writeHead(204);
      res.end();
      return;
    }
    const file =
        path.join(folder, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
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
async function openPage(folder, query = '', prepare = null) {
  const server = await serve(folder);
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
  const url = `http://127.0.0.1:${server.address().port}/index.html${query}`;
  await page.goto(url, {waitUntil: 'load'});
  return {
    page,
    log,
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
function browserCpuSeconds() {
  // Every process of this browser (renderer, audio service, GPU process): user + system time,
  // found from the browser's own pid through each thread's children, never by scanning every
  // process of the machine. A process that ends meanwhile is simply gone.
  const read = (file) => {
    try {
      return fs.readFileSync(file, 'utf8');
    } catch (e) {
      return null;
    }
  };
  let total = 0;
  const todo = [String(browser.process().pid)];
  const seen = new Set();
  while (todo.length) {
    const pid = todo.pop();
    if (seen.has(pid)) continue;
    seen.add(pid);
    const stat = read(`/proc/${pid}/stat`);
    if (stat === null) continue;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    total += (Number(fields[11]) + Number(fields[12])) / kClockTicks;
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
  const t0 = Date.now(), task0 = await metric('TaskDuration'), all0 = browserCpuSeconds();
  await new Promise((r) => setTimeout(r, 5000));
  const seconds = (Date.now() - t0) / 1000;
  const task = ((await metric('TaskDuration')) - task0) / seconds;
  const all = (browserCpuSeconds() - all0) / seconds;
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

try {
  const tour = await scriptRun('tour.txt', true);
  const articles = await scriptRun('articles.txt');
  await scriptRun('page-keys.txt');
  await userInput(tour, articles);
  await textEdition();
  await musicAndStillPage();
  await badInput();
} catch (e) {
  check(false, `the browser tests ran to their end: ${e.stack || e}`);
} finally {
  await browser.close();
  if (!keep) fs.rmSync(scratch, {recursive: true, force: true});
}
console.log(failures === 0 ? 'browser tests: all passed' : `browser tests: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
