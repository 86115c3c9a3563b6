// SPDX-License-Identifier: MIT
// Finishes the published folder of the browser edition, once everything else is in it: removes
// whatever the build did not put there on purpose, writes the page with the size of what it
// loads and the name, writes the manifest with the same name, and writes the service
// worker with the list of every file and a cache name made from their contents, so that a new
// build gets a cache of its own.
//
//   node site.mjs SITE_DIR PAGE_SOURCE WORKER_SOURCE MANIFEST_SOURCE NAMES_JSON ENTRY...
//
// ENTRY... are the names the folder holds (files and folders at its top) besides the two this
// writes; everything else in it is removed. PAGE_SOURCE becomes SITE_DIR/index.html, with the
// page's token for the bytes it loads replaced; WORKER_SOURCE becomes SITE_DIR/service-worker.js,
// with its token for the site (a string literal) replaced by the cache name and the files.
// NAMES_JSON ({"name", "description"}, from zmag names) fills the tokens for the name
// and description in the page (as HTML) and in MANIFEST_SOURCE, which becomes
// SITE_DIR/zembrot.webmanifest (as JSON).
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

// What the page loads before it can start, in this order of importance for the progress bar.
const kLoadedFiles = ['zembrot.wasm', 'zembrot.js', 'zembrot7.dat', 'zemb.mod'];
const kPageToken = '@ZEMBROT_LOADED_BYTES@';
const kWorkerName = 'service-worker.js';
const kWorkerToken = '\'@ZEMBROT_SITE@\'';
const kManifestName = 'zembrot.webmanifest';
const kNameToken = '@ZEMBROT_NAME@';
const kDescriptionToken = '@ZEMBROT_DESCRIPTION@';

function die(text) {
  console.error(`site.mjs: ${text}`);
  process.exit(1);
}

const [site, pageSource, workerSource, manifestSource, namesFile, ...entries] =
    process.argv.slice(2);
if (!site || !pageSource || !workerSource || !manifestSource || !namesFile ||
    entries.length === 0)
  die('usage: node site.mjs SITE_DIR PAGE_SOURCE WORKER_SOURCE MANIFEST_SOURCE NAMES_JSON ' +
      'ENTRY...');
const wanted = new Set([...entries, 'index.html', kWorkerName]);

// The name and description, into a source's tokens in the form its kind needs; a
// source that keeps a token of ours afterwards names one this does not know.
const names = JSON.parse(fs.readFileSync(namesFile, 'utf8'));
if (typeof names.name !== 'string' || typeof names.description !== 'string')
  die(`${namesFile} has no "name" and "description"`);
const kReferences = {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\'': '&#39;'};
const asHtml = (text) => text.replace(/[&<>"']/g, (c) => kReferences[c]);
const asJson = (text) => JSON.stringify(text).slice(1, -1);
function named(source, text, escape) {
  const out = text.split(kNameToken).join(escape(names.name))
                  .split(kDescriptionToken).join(escape(names.description));
  const left = /@ZEMBROT_[A-Z_]+@/.exec(out);
  if (left) die(`${source} holds ${left[0]}, which nothing fills`);
  return out;
}

for (const name of fs.readdirSync(site)) {
  if (!wanted.has(name)) fs.rmSync(path.join(site, name), {recursive: true, force: true});
}
fs.writeFileSync(
    path.join(site, kManifestName),
    named(manifestSource, fs.readFileSync(manifestSource, 'utf8'), asJson));
for (const name of entries) {
  if (!fs.existsSync(path.join(site, name))) die(`${site}/${name} is missing`);
}

let loaded = 0;
for (const name of kLoadedFiles) {
  const file = path.join(site, name);
  if (!fs.existsSync(file)) die(`${file} is missing`);
  loaded += fs.statSync(file).size;
}
const page = fs.readFileSync(pageSource, 'utf8');
if (!page.includes(kPageToken)) die(`${pageSource} has no ${kPageToken}`);
fs.writeFileSync(
    path.join(site, 'index.html'),
    named(pageSource, page.split(kPageToken).join(String(loaded)), asHtml));

// Every file but the worker itself, in a fixed order, with '/' between folders.
function filesUnder(folder, prefix = '') {
  const out = [];
  for (const entry of fs.readdirSync(folder, {withFileTypes: true})) {
    const name = prefix + entry.name;
    if (entry.isDirectory()) {
      out.push(...filesUnder(path.join(folder, entry.name), name + '/'));
    } else if (name !== kWorkerName) {
      out.push(name);
    }
  }
  return out;
}
const files = filesUnder(site).sort();
const hash = crypto.createHash('sha256');
for (const name of files) {
  const bytes = fs.readFileSync(path.join(site, name));
  hash.update(`${name}\0${bytes.length}\0`);
  hash.update(bytes);
}
const worker = fs.readFileSync(workerSource, 'utf8');
if (worker.split(kWorkerToken).length !== 2) die(`${workerSource} needs ${kWorkerToken} once`);
hash.update(worker);
const cache = 'zembrot7-' + hash.digest('hex').slice(0, 16);
fs.writeFileSync(
    path.join(site, kWorkerName),
    worker.replace(kWorkerToken, () => JSON.stringify({cache, files})));
console.log(`site.mjs: ${site}: ${files.length} files, ${loaded} bytes to load, cache ${cache}`);
