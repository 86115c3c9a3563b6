// The page around the magazine's program: checks what the browser offers, loads the issue's
// files into the program's file system, starts the program after a click (browsers allow sound
// only after a gesture), and is the browser side of the web host: the canvas, the console, key
// and pointer events, Web Audio, and the test hooks in window.zembrot.
'use strict';
(function() {
const kWidth = 320, kHeight = 200;
// The card's own rate; the browser converts it to the device's.
const kCardRate = 30870;
// The web host keeps about 40 ms queued; a chunk that would start later than this is dropped.
const kMostQueuedSeconds = 0.050;
// The program (its wasm and its script) and the files, all loaded before the start.
const kFiles = ['zembrot.wasm', 'zembrot.js', 'zembrot7.dat', 'zemb.mod'];

const screen = document.getElementById('screen');
const consoleView = document.getElementById('console');
const overlay = document.getElementById('overlay');
const message = document.getElementById('message');
const stage = document.getElementById('stage');
const context2d = screen.getContext('2d', {alpha: false});
const picture = context2d.createImageData(kWidth, kHeight);

// The test hooks: shots of an input script, the exit code, the console's bytes (one
// character per byte), what went to Web Audio (rms: what plays, after the page's volume;
// cardRms: the card's own), and the page's volume.
const hooks = {
  state: 'loading',
  error: '',
  shots: {},
  shotTimes: {},
  exitCode: undefined,
  console: '',
  audio: {
    frames: 0,
    rms: 0,
    cardRms: 0,
    underruns: 0,
    queueSeconds: 0,
    queueMaxSeconds: 0,
    dropped: 0,
    baseLatency: 0,
    outputLatency: 0,
  },
  volume: {level: 100, muted: false},
};
window.zembrot = hooks;

function fail(text) {
  text += '\nThe text edition (link below) works in any browser.';
  hooks.state = 'error';
  hooks.error = text;
  message.textContent = text;
  message.style.display = 'flex';
  overlay.style.display = 'none';
  console.error('zembrot: ' + text);
}

// ---- the console: DOS output as bytes, shown through the PC's character set ----
const kHighCharacters = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
let consoleText = '';
let consoleShown = '';
function consoleByte(byte) {
  hooks.console += String.fromCharCode(byte);
  if (byte === 13) return;  // CR LF ends a line
  if (byte === 7) return;   // the bell
  if (byte === 8) {
    consoleText = consoleText.slice(0, -1);
  } else if (byte >= 0x80) {
    consoleText += kHighCharacters[byte - 0x80];
  } else {
    consoleText += String.fromCharCode(byte);
  }
  scheduleConsole();
}
let consolePending = false;
function scheduleConsole() {
  if (consolePending) return;
  consolePending = true;
  requestAnimationFrame(() => {
    consolePending = false;
    if (consoleShown !== consoleText) consoleView.textContent = consoleShown = consoleText;
  });
}
let errorLine = '';
function errorByte(byte) {
  if (byte === 10) {
    if (errorLine) console.error(errorLine);
    hooks.error += errorLine + '\n';
    errorLine = '';
  } else {
    errorLine += String.fromCharCode(byte);
  }
}

// ---- the screen: a new picture at most once per display refresh ----
let refreshPending = false;
function pictureShown() {
  if (refreshPending) return;
  refreshPending = true;
  requestAnimationFrame(() => {
    refreshPending = false;
  });
}
function showGraphics(on) {
  screen.style.display = on ? 'block' : 'none';
  consoleView.style.display = on ? 'none' : 'block';
  // The keys go to the canvas once it shows, unless the reader has gone to a control.
  if (on && hooks.state === 'running' &&
      (!document.activeElement || document.activeElement === document.body))
    screen.focus({preventScroll: true});
}
function pngOf(rgba) {
  const c = document.createElement('canvas');
  c.width = kWidth;
  c.height = kHeight;
  const g = c.getContext('2d');
  const image = g.createImageData(kWidth, kHeight);
  image.data.set(rgba);
  g.putImageData(image, 0, 0);
  return c.toDataURL('image/png');
}
function downloadScreen() {
  const a = document.createElement('a');
  const stamp = new Date().toISOString().replace(/[:.]/g, '-');
  a.download = 'zembrot-' + stamp + '.png';
  a.href = screen.toDataURL('image/png');
  a.click();
}
function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (stage.requestFullscreen) {
    stage.requestFullscreen().catch(() => {});
  }
}
document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

// ---- the picture's size: where the stage has room, every picture pixel is a whole number of
// device pixels, 5 wide and 6 high (4:3) or a multiple; otherwise the style sheet's sharp
// fractional scale ----
const kWholeWidth = kWidth * 5, kWholeHeight = kHeight * 6;
function fitScreen() {
  const ratio = window.devicePixelRatio || 1;
  const times = Math.floor(
      Math.min(stage.clientWidth * ratio / kWholeWidth, stage.clientHeight * ratio / kWholeHeight));
  for (const view of [screen, consoleView]) {
    view.style.width = times >= 1 ? kWholeWidth * times / ratio + 'px' : '';
    view.style.height = times >= 1 ? kWholeHeight * times / ratio + 'px' : '';
  }
}
// A new size of the stage, or the same size on a screen of another density (the window moved,
// the page zoomed).
new ResizeObserver(fitScreen).observe(stage);
function watchDensity() {
  matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)')
      .addEventListener('change', () => {
        fitScreen();
        watchDensity();
      }, {once: true});
}
watchDensity();

// ---- input: events wait here until the program's next input query takes them; a program
// that waits for input is woken at once ----
const events = [];
let waiter = null;
function post(event) {
  events.push(event);
  if (waiter) waiter();
}
const kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8;
const kNamedKeys = {
  ' ': 'space',
  'Enter': 'enter',
  'Escape': 'escape',
  'Backspace': 'backspace',
  'Tab': 'tab',
  'ArrowUp': 'up',
  'ArrowDown': 'down',
  'ArrowLeft': 'left',
  'ArrowRight': 'right',
  'PageUp': 'pgup',
  'PageDown': 'pgdn',
  'Home': 'home',
  'End': 'end',
  'Insert': 'insert',
  'Delete': 'delete',
};
// The key's name as the PC keyboard table knows it: the letter or digit the layout puts on
// the key, or a named key; nothing for keys a program of this kind never sees.
function keyName(e) {
  if (/^F([1-9]|10)$/.test(e.key)) return e.key.toLowerCase();
  if (kNamedKeys[e.key]) return kNamedKeys[e.key];
  if (/^Key[A-Z]$/.test(e.code) || /^Digit[0-9]$/.test(e.code)) {
    const k = e.key.length === 1 ? e.key.toLowerCase() : '';
    if (/^[a-z0-9]$/.test(k)) return k;
    return e.code.slice(-1).toLowerCase();
  }
  if (/^Numpad[0-9]$/.test(e.code) && /^[0-9]$/.test(e.key)) return e.key;
  if (e.code === 'NumpadEnter') return 'enter';
  return null;
}
// The page's address may ask for the original keys: then only the page's own keys (F11, F12, Tab)
// stay the host's, and every other key goes to the program.
const originalKeys = new URLSearchParams(location.search).get('keys') === 'original';
// The volume keys, as in the native window: - and + (also =, the unshifted +), M to mute.
function volumeStep(e) {
  if (originalKeys || e.ctrlKey || e.altKey || e.metaKey) return null;
  if (e.key === '-') return -1;
  if (e.key === '+' || e.key === '=') return 1;
  if (e.key === 'm' || e.key === 'M') return 0;
  return null;
}
// Keys go to the program from the canvas (or the page itself), never while one of the page's
// controls has the focus, which takes them for itself.
function onControl() {
  const f = document.activeElement;
  return f && f !== screen && f !== document.body && f.closest('a, button, input') !== null;
}
function onKey(e) {
  if (hooks.state !== 'running') return;
  // The host's own keys never reach the PC.
  if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
    e.preventDefault();
    if (!e.repeat) toggleFullscreen();
    return;
  }
  if (e.key === 'F12') {
    e.preventDefault();
    if (!e.repeat) downloadScreen();
    return;
  }
  // Tab moves between the canvas and the page's controls, as on any page.
  if (e.key === 'Tab' || onControl()) return;
  const step = volumeStep(e);
  if (step !== null) {
    e.preventDefault();
    stepVolume(step);
    return;
  }
  const name = keyName(e);
  if (!name) return;
  e.preventDefault();
  let mods = 0;
  if (e.shiftKey) mods |= kShift;
  if (e.ctrlKey) mods |= kCtrl;
  if (e.altKey) mods |= kAlt;
  if (e.getModifierState && e.getModifierState('CapsLock')) mods |= kCapsLock;
  // A held key repeats into the buffer, as the keyboard's typematic does.
  post({kind: 1, a: mods, b: 0, name: name});
}
window.addEventListener('keydown', onKey);

// The pointer, mapped absolutely onto the 320 x 200 screen.
function screenPixel(e) {
  const r = screen.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  return {
    x: Math.min(kWidth - 1, Math.max(0, Math.floor((e.clientX - r.left) * kWidth / r.width))),
    y: Math.min(kHeight - 1, Math.max(0, Math.floor((e.clientY - r.top) * kHeight / r.height))),
  };
}
// A finger is handed over as a touch (the host makes taps, swipes and long presses of it), with
// the time it happened, so that a hold is measured from then and not from when it is taken.
const kTouchPhases = {
  pointerdown: 0,
  pointermove: 1,
  pointerup: 2,
  pointercancel: 3
};
function onTouch(e) {
  e.preventDefault();
  const at = screenPixel(e);
  if (at)
    post({kind: 5, a: kTouchPhases[e.type], b: e.pointerId, c: at.x, d: at.y, time: e.timeStamp});
}
// The buttons as the browser reports them held (bit 0 left, 1 right, 2 middle) are the mouse
// driver's bits.
let buttons = 0;
function onPointer(e) {
  if (hooks.state !== 'running') return;
  if (e.type === 'pointerdown') {
    e.preventDefault();
    screen.focus({preventScroll: true});
    screen.setPointerCapture(e.pointerId);  // the release comes here even off the canvas
  }
  if (e.pointerType === 'touch') {
    onTouch(e);
    return;
  }
  const at = screenPixel(e);
  if (at) post({kind: 2, a: at.x, b: at.y});
  const now = e.type === 'pointercancel' ? 0 : e.buttons & 7;
  if (now === buttons) return;
  buttons = now;
  post({kind: 3, a: buttons, b: 0});
}
for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel'])
  screen.addEventListener(type, onPointer);
screen.addEventListener('contextmenu', (e) => e.preventDefault());

// The wheel, in notches (up positive): while the reader reads the mouse, each turns a page.
let wheelPixels = 0;
const kPixelsPerNotch = 100;
screen.addEventListener('wheel', (e) => {
  if (hooks.state !== 'running') return;
  e.preventDefault();
  const unit = e.deltaMode === 1 ? kPixelsPerNotch / 3 :
      e.deltaMode === 2          ? 4 * kPixelsPerNotch :
                                   1;
  wheelPixels += e.deltaY * unit;
  const notches = Math.trunc(wheelPixels / kPixelsPerNotch);
  if (notches === 0) return;
  wheelPixels -= notches * kPixelsPerNotch;
  post({kind: 4, a: -notches, b: 0});
}, {passive: false});

// ---- sound: each chunk of the card's frames becomes one buffer, and the buffers play back
// to back (cheaper for the page than an audio worklet fed by messages) ----
let audio = null;
let gain = null;      // the page's volume, between the sound and the speakers
let nextTime = 0;     // when the sound handed over so far ends, on the context's clock
let silentUntil = 0;  // the same on the host's clock, while no sound can be played
const recent = [];    // [sum of squares, samples, frames] of the chunks of the last second
let recentFrames = 0, recentSum = 0, recentSamples = 0;

function playing() { return audio && audio.state === 'running'; }
function audioWrite(samples, rate) {
  const frames = samples.length / 2;
  if (!playing()) {
    const now = performance.now() / 1000;
    silentUntil = Math.max(silentUntil, now) + frames / rate;
    return;
  }
  const now = audio.currentTime;
  if (nextTime < now + 0.002) {
    // The queue ran dry (or this is the first chunk): play from just ahead of now.
    if (hooks.audio.frames > 0) hooks.audio.underruns++;
    nextTime = now + 0.005;
  }
  if (nextTime - now > kMostQueuedSeconds) {
    // Sound beyond the latency bound is dropped rather than delayed, as the native device does:
    // the programs can run ahead of the clock between their waits (the launcher's sample
    // upload makes half a second of silence at once).
    hooks.audio.dropped += frames;
    return;
  }
  // A context that would not take the card's rate converts each buffer to its own.
  const buffer = audio.createBuffer(2, frames, rate);
  const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
  let sum = 0;
  for (let i = 0; i < frames; ++i) {
    const l = samples[2 * i] / 32768, r = samples[2 * i + 1] / 32768;
    left[i] = l;
    right[i] = r;
    sum += l * l + r * r;
  }
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(gain);
  source.start(nextTime);
  nextTime += frames / rate;
  hooks.audio.queueMaxSeconds = Math.max(hooks.audio.queueMaxSeconds, nextTime - now);
  hooks.audio.frames += frames;
  recent.push([sum, samples.length, frames]);
  recentSum += sum;
  recentSamples += samples.length;
  recentFrames += frames;
  while (recentFrames - recent[0][2] >= rate) {
    const [s, n, f] = recent.shift();
    recentSum -= s;
    recentSamples -= n;
    recentFrames -= f;
  }
  hooks.audio.cardRms = Math.sqrt(recentSum / Math.max(1, recentSamples));
  hooks.audio.rms = hooks.audio.cardRms * volumeGain();
}
function audioQueued() {
  let q;
  if (playing()) {
    q = Math.max(0, nextTime - audio.currentTime);
  } else {
    q = Math.max(0, silentUntil - performance.now() / 1000);
  }
  hooks.audio.queueSeconds = q;
  return q;
}
function openAudio() {
  const Context = window.AudioContext || window.webkitAudioContext;
  try {
    audio = new Context({sampleRate: kCardRate, latencyHint: 'interactive'});
  } catch (e) {
    audio = new Context({latencyHint: 'interactive'});
  }
  hooks.audio.baseLatency = audio.baseLatency || 0;
  hooks.audio.outputLatency = audio.outputLatency || 0;
  hooks.audio.rate = audio.sampleRate;
  gain = audio.createGain();
  gain.gain.value = volumeGain();
  gain.connect(audio.destination);
  return audio.resume().catch(() => {});
}

// ---- the page's volume: the mute button, the slider and the volume keys set the gain of
// what plays, as ZEMBROT_VOLUME and the window's keys do natively (never the card, never a
// recording) ----
const muteButton = document.getElementById('mute');
const volumeSlider = document.getElementById('volume');
function volumeGain() { return hooks.volume.muted ? 0 : hooks.volume.level / 100; }
function showVolume() {
  if (gain) gain.gain.value = volumeGain();
  hooks.audio.rms = hooks.audio.cardRms * volumeGain();
  muteButton.setAttribute('aria-pressed', hooks.volume.muted ? 'true' : 'false');
  volumeSlider.value = String(hooks.volume.level);
  volumeSlider.setAttribute('aria-valuetext', hooks.volume.level + ' %');
}
// -1 quieter, +1 louder by a tenth (either ends a mute), 0 mute on or off.
function stepVolume(step) {
  if (step === 0) {
    hooks.volume.muted = !hooks.volume.muted;
  } else {
    hooks.volume.level = Math.min(100, Math.max(0, hooks.volume.level + 10 * step));
    hooks.volume.muted = false;
  }
  showVolume();
}
muteButton.addEventListener('click', () => stepVolume(0));
volumeSlider.addEventListener('input', () => {
  hooks.volume.level = Number(volumeSlider.value);
  hooks.volume.muted = false;
  showVolume();
});

// ---- loading and starting ----
if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
  fail('This browser cannot run WebAssembly, which the magazine needs.');
  return;
}
if (!window.AudioContext && !window.webkitAudioContext) {
  fail('This browser has no Web Audio, which the magazine\'s music needs.');
  return;
}

const params = new URLSearchParams(location.search);
const script = params.get('input');
const wanted = kFiles.slice();
if (script !== null) {
  if (!/^[A-Za-z0-9._-][A-Za-z0-9._\/-]*$/.test(script) || script.includes('..')) {
    fail('input=' + script + ': give the name of an input script in the served folder.');
    return;
  }
  wanted.push(script);
}

// ---- loading: every file at once as the page opens, with the browser's own caching (and the
// service worker's cache once it has one); in the one-file edition the files are blocks of
// base64 in the page itself. What has arrived shows once the start waits for it. ----
const loadingView = document.getElementById('loading');
const progressBar = document.getElementById('progress');
const loadedText = document.getElementById('loaded');
// The build writes the size of the four files into the page; a page without it counts what the
// server announces.
const builtTotal = Number(progressBar.dataset.bytes);
const progress = {
  received: 0,
  announced: 0,
  unannounced: false,
  shown: false
};

function kilobytes(bytes) { return Math.round(bytes / 1024).toLocaleString('en') + ' KB'; }
let progressPending = false;
function showProgress() {
  if (!progress.shown || progressPending) return;
  progressPending = true;
  requestAnimationFrame(() => {
    progressPending = false;
    let total = builtTotal > 0 ? builtTotal : progress.unannounced ? 0 : progress.announced;
    if (total > 0 && progress.received > total) total = progress.received;
    if (total > 0) {
      progressBar.max = total;
      progressBar.value = progress.received;
      loadedText.textContent =
          'Loading: ' + kilobytes(progress.received) + ' of ' + kilobytes(total);
    } else {
      progressBar.removeAttribute('value');  // a bar that only says "busy"
      loadedText.textContent = 'Loading: ' + kilobytes(progress.received);
    }
  });
}

function inlineFile(name) {
  const block =
      document.querySelector('script[type="application/octet-stream"][data-file="' + name + '"]');
  if (!block) return null;
  const text = atob(block.textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}
const oneFile =
    document.querySelector('script[type="application/octet-stream"][data-file]') !== null;

async function fetchFile(name) {
  let response;
  try {
    response = await fetch(name);
  } catch (e) {
    throw new Error('Cannot load ' + name + ': ' + e.message);
  }
  if (!response.ok) {
    throw new Error(
        'Cannot load ' + name + ' (' + response.status + ' ' + response.statusText +
        '): the magazine cannot start without it.');
  }
  // A length the server gives for a compressed body is not what arrives.
  const length = Number(response.headers.get('Content-Length'));
  if (length > 0 && !response.headers.get('Content-Encoding')) {
    progress.announced += length;
  } else {
    progress.unannounced = true;
  }
  if (!response.body || !response.body.getReader) {
    const whole = new Uint8Array(await response.arrayBuffer());
    progress.received += whole.length;
    showProgress();
    return whole;
  }
  const reader = response.body.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    chunks.push(value);
    size += value.length;
    progress.received += value.length;
    showProgress();
  }
  const whole = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    whole.set(chunk, at);
    at += chunk.length;
  }
  return whole;
}

async function fetchAll() {
  const out = {};
  await Promise.all(wanted.map(async (name) => {
    out[name] = (oneFile && kFiles.includes(name)) ? inlineFile(name) : await fetchFile(name);
    if (!out[name]) throw new Error('Cannot load ' + name + ': the page does not hold it.');
  }));
  return out;
}

let programFiles = null;
function startProgram(files) {
  programFiles = files;
  hooks.state = 'running';
  overlay.style.display = 'none';
  screen.focus({preventScroll: true});
  window.Module = {
    thisProgram: 'launcher',
    arguments: [],
    noInitialRun: false,
    print: () => {},
    printErr: (text) => console.error(text),
    wasmBinary: files['zembrot.wasm'],
    preRun: [() => {
      const FS = Module.FS;
      FS.init(() => null, consoleByte, errorByte);
      for (const name of Object.keys(files)) {
        if (name === 'zembrot.wasm' || name === 'zembrot.js') continue;
        const parts = name.split('/');
        for (let i = 1; i < parts.length; ++i) {
          try {
            FS.mkdir('/' + parts.slice(0, i).join('/'));
          } catch (e) { /* exists */
          }
        }
        FS.writeFile('/' + name, files[name]);
      }
      if (script !== null) Module.ENV.ZEMBROT_INPUT = '/' + script;
      if (params.get('machine')) Module.ENV.ZEMBROT_MACHINE = params.get('machine');
      if (params.get('keys')) Module.ENV.ZEMBROT_KEYS = params.get('keys');
    }],
    onAbort: (what) => fail('The magazine stopped: ' + what),
    zembrotPage: {
      frameWanted: () => !refreshPending,
      present: (rgba, textMode) => {
        showGraphics(!textMode);
        if (textMode) return;
        picture.data.set(rgba);
        context2d.putImageData(picture, 0, 0);
        pictureShown();
      },
      wait: (ms, wake) => {
        let timer = 0;
        const done = () => {
          if (waiter !== done) return;
          waiter = null;
          clearTimeout(timer);
          wake();
        };
        waiter = done;
        timer = setTimeout(done, ms);
      },
      shot: (path, rgba) => {
        hooks.shots[path] = pngOf(rgba);
        hooks.shotTimes[path] = performance.now();
      },
      takeEvent: () => {
        const e = events.shift();
        if (e && e.time !== undefined) e.e = Math.max(0, Math.round(performance.now() - e.time));
        return e;
      },
      audioWrite: audioWrite,
      audioQueued: audioQueued,
      finished: (code) => {
        if (errorLine) errorByte(10);
        hooks.exitCode = code;
        hooks.state = 'finished';
        showGraphics(false);
        scheduleConsole();
        // A setting or script the program refused: what it said, in place of the screen.
        if (hooks.error) {
          message.textContent = hooks.error.trim();
          message.style.display = 'flex';
        } else {
          offerReadingAgain();
        }
      },
    },
  };
  // The program's script, as it was loaded with the rest, in a scope of its own: a second run
  // (reading again) starts from fresh variables rather than the first run's.
  const tag = document.createElement('script');
  tag.textContent = '(function(Module) {\n' + new TextDecoder().decode(files['zembrot.js']) +
      '\n})(window.Module);';
  document.body.appendChild(tag);
}

// ---- reading again: once the programs have ended, a fresh machine from the files already
// loaded, without a reload ----
const againButton = document.getElementById('again');
function offerReadingAgain() {
  againButton.hidden = false;
  againButton.focus({preventScroll: true});
}
againButton.addEventListener('click', () => {
  if (hooks.state !== 'finished' || !programFiles) return;
  againButton.hidden = true;
  hooks.shots = {};
  hooks.shotTimes = {};
  hooks.exitCode = undefined;
  hooks.console = '';
  consoleText = '';
  scheduleConsole();
  events.length = 0;
  buttons = 0;
  startProgram(programFiles);
});

// With the original keys the page says so under the canvas.
if (originalKeys) {
  document.querySelector('#keys .for-keys').textContent =
      'Keys: every key but F11 (full screen), F12 (saves the screen) and Tab goes to the ' +
      'magazine, as on the PC; Esc quits.';
}

// Whatever stops the program unexpectedly says so on the page.
window.addEventListener('error', (e) => {
  if (hooks.state === 'running') fail('The magazine stopped: ' + (e.message || e.error));
});

// ---- offline: once the page has what it needs, the service worker keeps the whole site for
// the next visit (a published folder only: a page from file:// has none) ----
function keepForOffline() {
  if (oneFile || !('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register('service-worker.js').catch((e) => {
    console.warn('zembrot: no offline copy: ' + e.message);
  });
}

// The files are asked for once the page has painted its button (nothing it shows waits for
// them): at the frame after the first, or at once in a tab that is not shown, where no frame
// comes.
function afterFirstPaint() {
  return new Promise((resolve) => {
    if (document.visibilityState !== 'visible') return resolve();
    requestAnimationFrame(() => requestAnimationFrame(resolve));
  });
}

const loading = afterFirstPaint().then(fetchAll);
let loaded = false;
loading.then(() => {
  loaded = true;
  keepForOffline();
}, (e) => fail(e.message));
function start() {
  overlay.removeEventListener('click', start);
  openAudio();
  // A click before everything has arrived shows how far the loading is.
  if (!loaded) {
    progress.shown = true;
    loadingView.hidden = false;
    showProgress();
  }
  loading.then(startProgram, () => {});
}
overlay.addEventListener('click', start);
hooks.state = 'ready';
})();
