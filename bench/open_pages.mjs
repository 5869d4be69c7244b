// Opens every page of a site (index.html, index-2.html, ... in every folder) in headless Chromium
// as a phone (390 x 844, device pixel ratio 3) and prints how many opened cleanly, what went
// wrong on the others (errors logged or thrown, requests that failed or left the site, sideways
// scrolling), and the largest page.
//   node bench/open_pages.mjs SITE   (run from tests/browser, whose node_modules has playwright)
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const { chromium } = createRequire(path.join(process.cwd(), 'package.json'))('playwright-core');
const site = path.resolve(process.argv[2]);

function pagesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return pagesUnder(file);
    return /^index(-\d+)?\.html$/.test(entry.name) ? [file] : [];
  });
}

const pages = pagesUnder(site).sort();
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox'] });
const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
  isMobile: true, hasTouch: true });
const page = await context.newPage();
const siteUrl = pathToFileURL(site).href;
let problems = [];
page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
page.on('pageerror', (error) => problems.push(`script: ${error}`));
page.on('requestfailed', (request) => {
  // Leaving a page aborts the lazy thumbnails still on their way; that is not the page's fault.
  if (request.failure()?.errorText !== 'net::ERR_ABORTED') problems.push(`failed: ${request.url()}`);
});
page.on('request', (request) => {
  const url = request.url();
  if (!url.startsWith(siteUrl) && !url.startsWith('data:')) problems.push(`outside the site: ${url}`);
});
const bad = [];
let largest = { size: 0, file: '' };
const started = Date.now();
for (const file of pages) {
  problems = [];
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth -
    document.documentElement.clientWidth);
  if (overflow > 0) problems.push(`${overflow} px wider than the phone`);
  if (problems.length > 0) bad.push({ file: path.relative(site, file), problems });
  const size = fs.statSync(file).size;
  if (size > largest.size) largest = { size, file: path.relative(site, file) };
}
await browser.close();
console.log(`pages opened as a phone: ${pages.length} in ${((Date.now() - started) / 1000).toFixed(0)} s; ` +
  `with a problem: ${bad.length}; largest: ${largest.file}, ${largest.size} bytes`);
for (const { file, problems: list } of bad.slice(0, 10)) console.log(`  ${file}: ${list.slice(0, 3).join('; ')}`);
process.exitCode = bad.length > 0 ? 1 : 0;
