// Captions that are markup, quotes, a script's end and 10 KB of text, given to a photo in a
// sidecar, shown by the Responsive viewer (PhotoSwipe) and by lightbox2 on the LightBox2 page in
// headless Chromium: shown as written, as text; no dialog, no element or script of their own;
// the Responsive page with its viewer open passes axe. A photo without a caption shows none.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, serveFolder, watchProblems } from './support.mjs';

const cli = process.env.LUMETRY_CLI;
const testPhotos = process.env.LUMETRY_TEST_PHOTOS;
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const title = '<img src=x onerror=alert(1)> "quoted" \'single\' </script><script>alert(2)</script>';
const caption = `Caption <b>not bold</b> & more: ${'word '.repeat(2048).trim()}`;

let root, server, baseUrl, browser;

before(async () => {
  assert.ok(cli && testPhotos, 'LUMETRY_CLI and LUMETRY_TEST_PHOTOS must be set');
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetry-captions-'));
  for (const template of ['Responsive', 'LightBox2']) {
    const dir = path.join(root, template);
    fs.mkdirSync(dir);
    for (const name of ['a.jpg', 'b.jpg']) fs.copyFileSync(path.join(testPhotos, 'testorig.jpg'), path.join(dir, name));
    fs.writeFileSync(path.join(dir, 'a.txt'), `${title}\n${caption}\n`);
    execFileSync(cli, ['--quiet', '-t', template, dir]);
  }
  ({ server, baseUrl } = await serveFolder(root));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

async function open(template) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const galleryUrl = `${baseUrl}/${template}/`;
  const problems = watchProblems(page, galleryUrl);
  page.on('dialog', async (dialog) => {
    problems.push(`dialog: ${dialog.message()}`);
    await dialog.dismiss();
  });
  await page.goto(`${galleryUrl}index.html`, { waitUntil: 'load' });
  return { context, page, problems };
}

// Nothing the captions brought along: no picture of theirs, no script beyond the page's own.
async function strangers(page) {
  return page.evaluate(() => ({
    pictures: [...document.images].filter((image) => image.getAttribute('src') === 'x').length,
    bold: document.querySelectorAll('b').length,
    scripts: [...document.scripts].filter((script) => !script.src).length,
  }));
}

test('Responsive: the viewer shows the title and caption as written, and axe finds nothing', async () => {
  const { context, page, problems } = await open('Responsive');
  assert.equal(await page.locator('.gallery img').first().getAttribute('alt'), title);
  await page.locator('.gallery a').first().click();
  const shown = page.locator('.pswp .lumetry-title');
  await shown.waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await shown.textContent(), title);
  assert.equal(await page.locator('.pswp .lumetry-caption').textContent(), caption);
  assert.deepEqual(await strangers(page), { pictures: 0, bold: 0, scripts: 0 });
  // axe reads the colours as they stand: the viewer's backdrop must have faded in fully, which
  // it has once its opacity holds still from one look to the next.
  await page.waitForFunction(() => {
    const backdrop = document.querySelector('.pswp--open .pswp__bg');
    if (!backdrop) return false;
    const opacity = getComputedStyle(backdrop).opacity;
    const still = window.lumetryLastOpacity === opacity;
    window.lumetryLastOpacity = opacity;
    return still && Number(opacity) > 0.5;
  }, null, { polling: 100, timeout: 10000 });
  await page.addScriptTag({ path: axeScript });
  const results = await page.evaluate(() => window.axe.run());
  assert.deepEqual(results.violations.map((violation) => violation.id), []);

  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('.pswp .lumetry-title') === null, null,
    { timeout: 10000 });
  assert.deepEqual(problems, []);
  await context.close();
});

test('LightBox2: lightbox2 shows the title and caption as written', async () => {
  const { context, page, problems } = await open('LightBox2');
  await page.locator('a[rel^=lightbox] img').first().click();
  const shown = page.locator('#lightbox .lb-caption');
  await shown.waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await shown.textContent(), `${title} \u2014 ${caption}`);
  assert.deepEqual(await strangers(page), { pictures: 0, bold: 0, scripts: 0 });
  assert.deepEqual(problems, []);
  await context.close();
});
