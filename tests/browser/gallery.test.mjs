// Builds a gallery with lumetry-cli for each template and opens it in headless Chromium, over
// HTTP and as a file:// URL, with nothing beside the page but what lumetry-cli put there: every
// thumbnail loads at the small copy's size, every link resolves, no request fails or leaves the
// gallery folder, and the page logs no error. On the LightBox2 pages the viewer that lumetry-cli
// adds opens on a click, steps on with the Right arrow key and closes with Escape.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium, serveFolder, watchProblems } from './support.mjs';

const cli = process.env.LUMETRY_CLI;
const testPhotos = process.env.LUMETRY_TEST_PHOTOS;

// Names that must survive the trip into href and src and back through a web server or the file
// system; sorted, the first two are the ones the viewer shows.
const photos = [
  ['testorig.jpg', 'my photo.jpg'],
  ['testorig.jpg', 'caf\u00e9 \u00fcber.jpg'],
  ['testorig.jpg', 'say "cheese".jpg'],
  ['testorig.jpg', 'take #2.jpg'],
  ['testorig.jpg', '100% & more.jpg'],
  ['FreshFlower.jpg', 'flower.jpg'],
  ['Storm_exif8.jpg', 'storm sideways.jpg'],
];
const names = photos.map(([, target]) => target).sort();

// The Responsive page, with its PhotoSwipe viewer, has a test of its own: responsive.test.mjs.
const templates = {
  LightBox2: { inSubdirectories: true, lightbox: true },
  LightBox2Simple: { inSubdirectories: true, lightbox: true },
  LightBox2Slideshow: { inSubdirectories: false, lightbox: true },
  LightBox2SlideshowSimple: { inSubdirectories: false, lightbox: true },
  Simple: { inSubdirectories: false, lightbox: false },
};

// The files the page names, where it names them; the stylesheet's pictures are in images/
// wherever the stylesheet stands.
function viewerFiles({ inSubdirectories, lightbox }) {
  if (!lightbox) return [];
  const js = inSubdirectories ? 'js/' : '';
  const css = inSubdirectories ? 'css/' : '';
  return [`${js}prototype.js`, `${js}scriptaculous.js`, `${js}lightbox.js`, `${css}lightbox.css`,
    'images/close.png', 'images/loading.gif', 'images/next.png', 'images/prev.png'];
}

// Every file under `dir`, by its path relative to it, with / between folders.
function filesUnder(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory()
    ? filesUnder(path.join(dir, entry.name), `${prefix}${entry.name}/`)
    : [`${prefix}${entry.name}`]));
}

// Width and height from a JPEG's start-of-frame marker.
function jpegSize(file) {
  const data = fs.readFileSync(file);
  let at = 2;
  while (at + 9 < data.length) {
    const marker = data[at + 1];
    const length = data.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { width: data.readUInt16BE(at + 7), height: data.readUInt16BE(at + 5) };
    }
    at += 2 + length;
  }
  throw new Error(`${file}: no frame header`);
}

let root, server, baseUrl, browser;

// The two ways a gallery is opened: from a web server, and from the disk. `linkWorks` tells
// whether a link of the page leads to a file.
const modes = [
  {
    label: 'over HTTP',
    galleryUrl: (name) => `${baseUrl}/${encodeURIComponent(name)}/`,
    linkWorks: async (page, href) => (await page.request.get(href)).status() === 200,
  },
  {
    label: 'as a file:// URL',
    galleryUrl: (name) => `${pathToFileURL(path.join(root, name)).href}/`,
    linkWorks: async (page, href) => fs.statSync(fileURLToPath(href), { throwIfNoEntry: false })?.isFile() ?? false,
  },
];

before(async () => {
  assert.ok(cli && testPhotos, 'LUMETRY_CLI and LUMETRY_TEST_PHOTOS must be set');
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetry-browser-'));
  for (const name of Object.keys(templates)) {
    const dir = path.join(root, name);
    fs.mkdirSync(dir);
    for (const [source, target] of photos) fs.copyFileSync(path.join(testPhotos, source), path.join(dir, target));
    execFileSync(cli, ['--quiet', '--template', name, '--title', 'Trip <i>2024</i>',
      '--description', 'First line\nsecond line', '--columns', '3', dir]);
  }
  ({ server, baseUrl } = await serveFolder(root));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

// Opens the page and collects everything that went wrong on it: errors logged or thrown, requests
// that failed or were refused, and requests for anything outside the gallery folder.
async function openGallery(galleryUrl) {
  const page = await browser.newPage();
  const problems = watchProblems(page, galleryUrl);
  await page.goto(`${galleryUrl}index.html`, { waitUntil: 'load' });
  return { page, problems };
}

// The picture the viewer shows: its address, the same decoded, and whether and at what size it
// loaded.
async function shownImage(page) {
  return page.$eval('#lightbox .lb-image', (image) => ({
    src: image.src, path: decodeURIComponent(new URL(image.src).pathname),
    complete: image.complete, width: image.naturalWidth, height: image.naturalHeight }));
}

async function checkShown(page, dir, name) {
  const shown = await shownImage(page);
  assert.ok(shown.path.endsWith(`/medium/${name}`), `the viewer shows ${shown.src}, not medium/${name}`);
  assert.ok(shown.complete);
  assert.deepEqual({ width: shown.width, height: shown.height }, jpegSize(path.join(dir, 'medium', name)));
  return shown;
}

// Click, Right arrow, Escape: what a visitor does with the viewer.
async function useViewer(page, dir) {
  const firstLink = page.locator('a[rel^=lightbox]').first();
  const firstHref = await firstLink.evaluate((link) => link.href);
  await firstLink.locator('img').click();
  const image = page.locator('#lightbox .lb-image');
  await image.waitFor({ state: 'visible', timeout: 10000 });
  const first = await checkShown(page, dir, names[0]);
  assert.equal(first.src, firstHref, 'the viewer shows the clicked link\'s picture');

  // The viewer listens for keys once the picture has settled, on the overlay it gives the focus.
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((name) => {
    const shown = document.querySelector('#lightbox .lb-image');
    return decodeURIComponent(new URL(shown.src).pathname).endsWith(`/medium/${name}`);
  }, names[1], { timeout: 10000 });
  await image.waitFor({ state: 'visible', timeout: 10000 });
  await checkShown(page, dir, names[1]);

  await page.keyboard.press('Escape');
  await page.locator('#lightbox').waitFor({ state: 'hidden', timeout: 10000 });
  await page.locator('#lightboxOverlay').waitFor({ state: 'hidden', timeout: 10000 });
}

for (const [name, options] of Object.entries(templates)) {
  test(`${name}: the files lumetry-cli adds beside the page`, () => {
    const dir = path.join(root, name);
    const made = new Set(['index.html', '.lumetry-copies.tsv', '.lumetry-lock', '.lumetry-texts.tsv', 'lumetry.toml', ...names, ...names.map((photo) => `medium/${photo}`),
      ...names.map((photo) => `small/${photo}`)]);
    const expected = viewerFiles(options);
    assert.deepEqual(filesUnder(dir).filter((file) => !made.has(file)).sort(), [...expected].sort());
    for (const file of expected) assert.ok(fs.statSync(path.join(dir, file)).size > 0, `${file} is empty`);

    // The stylesheet must find its pictures without leaving the gallery folder, wherever the
    // template puts it.
    for (const style of expected.filter((file) => file.endsWith('.css'))) {
      const text = fs.readFileSync(path.join(dir, style), 'utf8');
      const urls = [...text.matchAll(/url\(\s*(['"]?)(.*?)\1\s*\)/g)].map((match) => match[2])
        .filter((url) => !url.startsWith('data:'));
      assert.ok(urls.length > 0, `${style} names no picture`);
      for (const url of urls) {
        const target = path.resolve(path.dirname(path.join(dir, style)), url);
        assert.ok(!path.relative(dir, target).startsWith('..'), `${style}: ${url} leads out of the gallery`);
        assert.ok(fs.existsSync(target), `${style}: ${url} is missing`);
      }
    }
  });

  for (const mode of modes) {
    const what = options.lightbox ? 'thumbnails, links and viewer' : 'thumbnails and links';
    test(`${name}: ${what} ${mode.label}`, async () => {
      const dir = path.join(root, name);
      const { page, problems } = await openGallery(mode.galleryUrl(name));
      const images = await page.$$eval('img[src^="small/"]', (elements) => elements.map((image) => ({
        src: image.getAttribute('src'), complete: image.complete,
        width: image.naturalWidth, height: image.naturalHeight })));
      assert.equal(images.length, photos.length);
      for (const [index, image] of images.entries()) {
        assert.ok(image.complete, `${image.src} did not load`);
        assert.deepEqual({ width: image.width, height: image.height },
          jpegSize(path.join(dir, 'small', names[index])), image.src);
      }
      const hrefs = await page.$$eval('a[href]', (links) => links.map((link) => link.href));
      assert.ok(hrefs.length >= photos.length);
      for (const href of hrefs) assert.ok(await mode.linkWorks(page, href), `${href} leads nowhere`);
      // Checked before the viewer too: a missing script shows here rather than as a timeout.
      assert.deepEqual(problems, []);
      if (options.lightbox) {
        await useViewer(page, dir);
        assert.deepEqual(problems, []);
      }
      await page.close();
    });
  }
}
