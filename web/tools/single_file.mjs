// SPDX-License-Identifier: MIT
// Writes the one-file edition: the published page with its script, the program (script and
// wasm), the data and its module all inside one HTML file, which a reader opens with a
// double click, with no server. A page opened from file:// cannot fetch the files beside it, so
// they travel in the page as base64 blocks that the page's script decodes; what only a
// published folder has (the icons' files, the manifest, the text edition's link) is left out
// and the icon comes along as a data: address.
//
//   node single_file.mjs SITE_DIR OUT.html
import fs from 'node:fs';
import path from 'node:path';

// The blocks the page's script looks for: <script type="application/octet-stream"
// data-file="NAME">BASE64</script>.
const kInlineFiles = ['zembrot.wasm', 'zembrot.js', 'zembrot7.dat', 'zemb.mod'];
const kIcon = 'icons/zembrot-32.png';
const kPageScript = '<script src="zembrot-page.js"></script>';
const kSiteOnly = /<!-- site-only -->[\s\S]*?<!-- \/site-only -->\n?/g;

function die(text) {
  console.error(`single_file.mjs: ${text}`);
  process.exit(1);
}

const [site, out] = process.argv.slice(2);
if (!site || !out) die('usage: node single_file.mjs SITE_DIR OUT.html');
const read = (name) => {
  const file = path.join(site, name);
  if (!fs.existsSync(file)) die(`${file} is missing`);
  return fs.readFileSync(file);
};

let page = read('index.html').toString('utf8');
if (page.split(kPageScript).length !== 2) die(`index.html must load the page's script once`);
const script = read('zembrot-page.js').toString('utf8');
// Inside a <script> element these would end it early or change how it is read.
if (/<\/script|<!--/i.test(script)) die('zembrot-page.js holds "</script" or "<!--"');

page = page.replace(kSiteOnly, '');
// A link into the site's folders would lead nowhere from a file on its own.
const stray = /(?:href|src)="(?:text|icons)\//.exec(page);
if (stray) die(`index.html names the site's files outside a <!-- site-only --> block: ${stray[0]}`);
const icon = `<link rel="icon" href="data:image/png;base64,${
    read(kIcon).toString('base64')}" sizes="32x32" type="image/png">\n`;
page = page.replace('</head>', () => icon + '</head>');
const blocks = kInlineFiles.map(
    (name) => `<script type="application/octet-stream" data-file="${name}">${
        read(name).toString('base64')}</script>\n`);
page = page.replace(kPageScript, () => blocks.join('') + `<script>\n${script}</script>`);
fs.writeFileSync(out, page);
console.log(`single_file.mjs: wrote ${out} (${fs.statSync(out).size} bytes)`);
