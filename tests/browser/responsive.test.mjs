// The Responsive page in headless Chromium, on a wide screen and on a phone: it loads without an
// error, fits the screen down to 320 px, keeps every thumbnail in place while they load, shows
// no more columns than asked for, and axe finds nothing wrong with it or with the open viewer.
// PhotoSwipe opens on a click, steps on with the Right arrow key and gives the focus back on
// Escape. The page also works from the disk and with scripts off, and photo names full of
// markup and URL characters reach the page as names, never as markup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium, serveFolder, watchProblems } from './support.mjs';

const cli = process.env.LUMETRY_CLI;
const testPhotos = process.env.LUMETRY_TEST_PHOTOS;
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// The trip gallery holds every real photograph, so that with three columns its last rows load
// lazily; some of them are turned by their EXIF orientation. The hostile one holds one photo
// under names that mean something in a URL or in markup. The untitled one is what a run without
// --title or --description makes.
const COLUMNS = 3;
const hostileNames = ['my photo.jpg', 'take #2.jpg', '100% & more.jpg', 'say "cheese".jpg',
  "it's mine.jpg", 'caf\u00e9 \u00fcber.jpg', '<img src=x onerror=alert(1)>.jpg', 'what?.jpg'];
const titled = ['--title', 'Trip <i>2024</i>', '--description', 'Two weeks by the sea,\nwith <b>storms</b>.'];
const galleries = {
  trip: { photos: [], options: [...titled, '--columns', String(COLUMNS)] },
  hostile: { photos: hostileNames, source: 'FreshFlower.jpg', options: titled },
  untitled: { photos: ['Dune.jpg', 'Wood.jpg'], options: [] },
  paged: { photos: ['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg', 'e.jpg'], source: 'testorig.jpg',
    options: ['--columns', '2', '--rows-per-page', '1'], pages: ['index-2.html', 'index-3.html'] },
  // Dune's AVIF medium copies come out larger than its JPEG ones, and are not kept; free's are
  // smaller.
  formats: { photos: ['Dune.jpg', 'Wood.jpg', 'my photo, 2.jpg'], source: 'Dune.jpg',
    sources: { 'my photo, 2.jpg': 'free_by_Peter_Nerlich.jpg' },
    options: ['--formats', 'jpeg,webp,avif'], formats: ['avif', 'webp'] },
};
// The copies of a photo: at density 1 and 2, in JPEG and in each format the gallery asks for.
const copiesOf = (photo, formats = []) => ['', ...formats].flatMap((format) =>
  ['medium', 'small', 'medium@2x', 'small@2x'].map((folder) =>
    (format ? `${folder}-${format}/${photo}.${format}` : `${folder}/${photo}`)));
const viewerFiles = ['css/photoswipe.css', 'js/lumetry-gallery.js', 'js/photoswipe-lightbox.umd.min.js',
  'js/photoswipe.umd.min.js'];

// The phone also brings the other settings a visitor's system may have: dark colours, and less
// motion, for which the viewer opens and closes without animation.
const devices = {
  desktop: { viewport: { width: 1280, height: 800 }, colorScheme: 'light' },
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
    colorScheme: 'dark', reducedMotion: 'reduce' },
};

let root, server, baseUrl, browser;
const reports = {};

const withoutExtension = (name) => name.slice(0, name.lastIndexOf('.'));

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

// Every file under `dir`, by its path relative to it, with / between folders.
function filesUnder(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory()
    ? filesUnder(path.join(dir, entry.name), `${prefix}${entry.name}/`)
    : [`${prefix}${entry.name}`]));
}

// The two ways a gallery is opened; `linkWorks` tells whether a link of the page leads to a file.
const modes = {
  http: {
    galleryUrl: (name) => `${baseUrl}/${name}/`,
    linkWorks: async (page, href) => (await page.request.get(href)).status() === 200,
  },
  file: {
    galleryUrl: (name) => `${pathToFileURL(path.join(root, name)).href}/`,
    linkWorks: async (page, href) => fs.statSync(fileURLToPath(href), { throwIfNoEntry: false })?.isFile() ?? false,
  },
};

before(async () => {
  assert.ok(cli && testPhotos, 'LUMETRY_CLI and LUMETRY_TEST_PHOTOS must be set');
  galleries.trip.photos = fs.readdirSync(testPhotos).filter((name) => /\.jpe?g$/i.test(name));
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetry-responsive-'));
  for (const [name, { photos, source, sources, options }] of Object.entries(galleries)) {
    const dir = path.join(root, name);
    fs.mkdirSync(dir);
    for (const photo of photos) {
      fs.copyFileSync(path.join(testPhotos, sources?.[photo] ?? source ?? photo), path.join(dir, photo));
    }
    reports[name] = execFileSync(cli, ['--quiet', '--template', 'Responsive', ...options, dir], { encoding: 'utf8' });
  }
  ({ server, baseUrl } = await serveFolder(root));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

// Opens a gallery in a context of its own and collects everything that goes wrong on it: errors
// logged or thrown, requests that fail or are refused or leave the gallery folder, and dialogs,
// which only a name read as markup could open. The layout shifts not caused by input are added
// up from the very start, in window.layoutShift.
async function openGallery(galleryUrl, contextOptions = devices.desktop, { delayThumbnails = false } = {}) {
  const context = await browser.newContext(contextOptions);
  await context.addInitScript(() => {
    window.layoutShift = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.layoutShift += entry.value;
    }).observe({ type: 'layout-shift', buffered: true });
  });
  const page = await context.newPage();
  const problems = watchProblems(page, galleryUrl);
  page.on('dialog', async (dialog) => {
    problems.push(`dialog: ${dialog.message()}`);
    await dialog.dismiss();
  });
  // Thumbnails that arrive after the first paint, as on a real connection: only then would a
  // thumbnail without its size push the others about.
  if (delayThumbnails) {
    await page.route('**/small/**', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 300));
      await route.continue();
    });
  }
  await page.goto(`${galleryUrl}index.html`, { waitUntil: 'load' });
  return { context, page, problems };
}

// Scrolls to the end so that the lazy thumbnails load too, and waits for every picture.
async function loadAllThumbnails(page) {
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.waitForFunction(() => [...document.images].every((image) => image.complete), null, { timeout: 15000 });
  // Layout shifts are reported after the frame they happen in.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// The photos as the page shows them: for each tile the name its thumbnail and link lead to,
// decoded, and what the browser made of them.
async function tiles(page) {
  return page.$$eval('.gallery li', (items) => items.map((item) => {
    const link = item.querySelector('a');
    const image = item.querySelector('img');
    const file = (url) => decodeURIComponent(new URL(url).pathname.split('/').pop());
    return { href: link?.href, hrefFolder: link && new URL(link.href).pathname.split('/').at(-2),
      linkName: link && file(link.href), imageName: image && file(image.src), alt: image?.alt,
      lazy: image?.loading === 'lazy', complete: image?.complete, width: image?.naturalWidth,
      height: image?.naturalHeight };
  }));
}

async function checkThumbnails(page, dir, names, linkWorks) {
  const shown = await tiles(page);
  assert.deepEqual(shown.map((tile) => tile.imageName).sort(), [...names].sort());
  for (const tile of shown) {
    assert.ok(tile.complete && tile.width > 0, `small/${tile.imageName} did not load`);
    assert.deepEqual({ width: tile.width, height: tile.height }, jpegSize(path.join(dir, 'small', tile.imageName)));
    assert.equal(tile.alt, withoutExtension(tile.imageName));
    assert.equal(tile.hrefFolder, 'medium');
    assert.equal(tile.linkName, tile.imageName);
    assert.ok(await linkWorks(page, tile.href), `${tile.href} leads nowhere`);
  }
  return shown;
}

async function axeViolations(page) {
  await page.addScriptTag({ path: axeScript });
  const results = await page.evaluate(() => window.axe.run());
  return results.violations.map((violation) => `${violation.id}: ${violation.help} at ${
    violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

const horizontalOverflow = (page) => page.evaluate(() => document.documentElement.scrollWidth -
  document.documentElement.clientWidth);

// The picture of the viewer's current slide, once it has loaded and the viewer stands still.
async function viewerPicture(page, name) {
  await page.waitForFunction((wanted) => {
    const image = document.querySelector('.pswp--open .pswp__item[aria-hidden="false"] img.pswp__img');
    return image && image.complete && image.naturalWidth > 0 &&
      decodeURIComponent(new URL(image.src).pathname).endsWith(`/medium/${wanted}`) &&
      !document.getAnimations().some((animation) => animation instanceof CSSTransition);
  }, name, { timeout: 10000 });
  return page.$eval('.pswp__item[aria-hidden="false"] img.pswp__img', (image) => ({
    width: image.naturalWidth, height: image.naturalHeight, alt: image.alt,
    source: decodeURIComponent(new URL(image.currentSrc).pathname).split('/').slice(-2).join('/') }));
}

async function openViewer(page, index, touch = false) {
  const link = page.locator('.gallery a').nth(index);
  if (touch) await link.tap();
  else await link.click();
}

test('lumetry-cli finds nothing wrong with the pages it wrote, and adds only the viewer beside them', () => {
  for (const [name, { photos, pages = [], formats }] of Object.entries(galleries)) {
    assert.doesNotMatch(reports[name], /Page check/, reports[name]);
    const made = new Set(['index.html', ...pages, '.lumetry-copies.tsv', '.lumetry-lock', '.lumetry-texts.tsv', 'lumetry.toml', ...photos,
      ...photos.flatMap((photo) => copiesOf(photo, formats))]);
    assert.deepEqual(filesUnder(path.join(root, name)).filter((file) => !made.has(file)).sort(), viewerFiles);
  }
});

for (const [device, contextOptions] of Object.entries(devices)) {
  test(`${device}: the page loads cleanly, fits the screen, keeps still while thumbnails load and passes axe`,
    async (t) => {
      const dir = path.join(root, 'trip');
      const { context, page, problems } = await openGallery(modes.http.galleryUrl('trip'), contextOptions,
        { delayThumbnails: true });
      assert.ok((await tiles(page)).some((tile) => tile.lazy), 'the gallery is too small for lazy thumbnails');
      await loadAllThumbnails(page);
      await checkThumbnails(page, dir, galleries.trip.photos, modes.http.linkWorks);
      const shift = await page.evaluate(() => window.layoutShift);
      t.diagnostic(`cumulative layout shift: ${shift}`);
      assert.equal(shift, 0);
      assert.ok(await horizontalOverflow(page) <= 0, 'the page is wider than the screen');
      assert.deepEqual(await axeViolations(page), []);
      assert.deepEqual(problems, []);
      await context.close();
    });

  test(`${device}: the viewer opens on the clicked photo, steps on and gives the focus back`, async () => {
    const dir = path.join(root, 'trip');
    const { context, page, problems } = await openGallery(modes.http.galleryUrl('trip'), contextOptions);
    const shown = await tiles(page);
    await openViewer(page, 1, contextOptions.hasTouch);
    // The largest copy, shown whole: on the desktop at its own size, on the phone's three
    // device pixels to the pixel across the screen.
    const picture = await viewerPicture(page, shown[1].linkName);
    const large = jpegSize(path.join(dir, 'medium@2x', shown[1].linkName));
    assert.equal(picture.source, `medium@2x/${shown[1].linkName}`);
    const scale = Math.min(1, contextOptions.viewport.width / large.width, contextOptions.viewport.height / large.height);
    assert.ok(Math.abs(picture.width - large.width * scale) <= 1 && Math.abs(picture.height - large.height * scale) <= 1,
      `${picture.width} x ${picture.height} for ${large.width} x ${large.height} at ${scale}`);
    assert.equal(picture.alt, shown[1].alt);
    assert.deepEqual(await axeViolations(page), [], 'in the open viewer');

    await page.keyboard.press('ArrowRight');
    await viewerPicture(page, shown[2].linkName);

    await page.keyboard.press('Escape');
    await page.locator('.pswp').waitFor({ state: 'detached', timeout: 10000 });
    const focused = await page.evaluate(() => document.activeElement?.href);
    assert.equal(focused, shown[1].href, 'the focus is back on the clicked thumbnail');
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test('without a title the page still has its heading, unseen, and passes axe', async () => {
  const { context, page, problems } = await openGallery(modes.http.galleryUrl('untitled'));
  await loadAllThumbnails(page);
  assert.deepEqual(await page.$$eval('h1', (headings) => headings.map((heading) => heading.textContent)),
    ['untitled']);
  const box = await page.locator('h1').boundingBox();
  assert.ok(box.width <= 1 && box.height <= 1, `the heading takes ${box.width} x ${box.height} px`);
  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(problems, []);
  await context.close();
});

test('no more columns than asked for, at least one, and no sideways scrolling', async () => {
  const { context, page, problems } = await openGallery(modes.http.galleryUrl('trip'));
  for (const [width, fewest, most] of [[320, 1, COLUMNS], [390, 1, COLUMNS], [1280, COLUMNS, COLUMNS],
    [1920, COLUMNS, COLUMNS]]) {
    await page.setViewportSize({ width, height: 800 });
    const firstRow = await page.$$eval('.gallery li', (items) => items.filter((item) =>
      item.getBoundingClientRect().top === items[0].getBoundingClientRect().top).length);
    assert.ok(firstRow >= fewest && firstRow <= most, `${firstRow} columns at ${width} px`);
    assert.ok(await horizontalOverflow(page) <= 0, `the page is wider than the screen at ${width} px`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('from the disk the thumbnails load and the viewer opens', async () => {
  const dir = path.join(root, 'trip');
  const { context, page, problems } = await openGallery(modes.file.galleryUrl('trip'));
  await loadAllThumbnails(page);
  const shown = await checkThumbnails(page, dir, galleries.trip.photos, modes.file.linkWorks);
  await openViewer(page, 0);
  await viewerPicture(page, shown[0].linkName);
  assert.deepEqual(problems, []);
  await context.close();
});

test('with scripts off every thumbnail loads and leads to its medium copy', async () => {
  const dir = path.join(root, 'trip');
  const { context, page, problems } = await openGallery(modes.http.galleryUrl('trip'),
    { ...devices.desktop, javaScriptEnabled: false });
  await page.waitForFunction(() => [...document.images].every((image) => image.complete), null, { timeout: 15000 });
  const shown = await checkThumbnails(page, dir, galleries.trip.photos, modes.http.linkWorks);
  await page.locator('.gallery a').nth(1).click();
  await page.waitForURL(shown[1].href);
  assert.equal(await page.$eval('img', (image) => image.naturalWidth),
    jpegSize(path.join(dir, 'medium', shown[1].linkName)).width);
  assert.deepEqual(problems, []);
  await context.close();
});

for (const [label, mode] of Object.entries(modes)) {
  test(`hostile names over ${label}: names, never markup, and every photo in the viewer`, async () => {
    const dir = path.join(root, 'hostile');
    const { context, page, problems } = await openGallery(mode.galleryUrl('hostile'));
    await loadAllThumbnails(page);
    const shown = await checkThumbnails(page, dir, hostileNames, mode.linkWorks);
    const structure = await page.evaluate(() => ({
      tiles: [...document.querySelectorAll('.gallery > *')].map((item) =>
        [item.tagName, ...[...item.querySelectorAll('*')].map((element) => element.tagName)].join(' ')),
      images: document.images.length,
      body: [...new Set([...document.body.querySelectorAll('*')].map((element) => element.tagName))].sort(),
    }));
    assert.deepEqual(structure.tiles, hostileNames.map(() => 'LI A PICTURE IMG'));
    assert.equal(structure.images, hostileNames.length);
    assert.deepEqual(structure.body, ['A', 'B', 'DIV', 'H1', 'HEADER', 'I', 'IMG', 'LI', 'MAIN', 'PICTURE', 'SCRIPT', 'UL']);

    await openViewer(page, 0);
    for (const [index, tile] of shown.entries()) {
      if (index > 0) await page.keyboard.press('ArrowRight');
      const picture = await viewerPicture(page, tile.linkName);
      assert.equal(picture.alt, withoutExtension(tile.linkName));
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
}

// Two photos a page over three pages: the viewer goes on from the last photo of a page to the
// first of the next, back from the first to the last of the one before, and stops at the ends.
for (const [label, mode] of Object.entries(modes)) {
  test(`pages over ${label}: the viewer walks the album across its pages, both ways`, async () => {
    const { context, page, problems } = await openGallery(mode.galleryUrl('paged'));
    const step = async (key, photo, pageName) => {
      await page.keyboard.press(key);
      if (pageName) await page.waitForURL((url) => url.pathname.endsWith(`/${pageName}`), { timeout: 10000 });
      await viewerPicture(page, photo);
    };
    await openViewer(page, 1);
    await viewerPicture(page, 'b.jpg');
    await step('ArrowRight', 'c.jpg', 'index-2.html');
    await step('ArrowRight', 'd.jpg');
    await step('ArrowRight', 'e.jpg', 'index-3.html');
    await step('ArrowRight', 'e.jpg');
    await step('ArrowLeft', 'd.jpg', 'index-2.html');
    await step('ArrowLeft', 'c.jpg');
    await step('ArrowLeft', 'b.jpg', 'index.html');
    await step('ArrowLeft', 'a.jpg');
    await step('ArrowLeft', 'a.jpg');
    assert.equal(new URL(page.url()).hash, '', 'the address no longer asks to open the viewer');
    await page.keyboard.press('Escape');
    await page.locator('.pswp').waitFor({ state: 'detached', timeout: 10000 });
    assert.equal(new URL(page.url()).pathname.split('/').pop(), 'index.html');
    assert.deepEqual(problems, []);
    await context.close();
  });
}

// Each screen takes the thumbnail its density needs, in the smallest format the browser shows
// (Chromium shows AVIF), and so does the viewer, but for a photo whose AVIF copy would weigh more
// than its JPEG one; a browser that takes neither format gets the JPEG copies, which are all
// there.
for (const ratio of [1, 2]) {
  test(`ratio ${ratio}: the thumbnails and the viewer come at the screen's density, as AVIF`, async () => {
    const { context, page, problems } = await openGallery(modes.http.galleryUrl('formats'),
      { ...devices.desktop, deviceScaleFactor: ratio });
    await loadAllThumbnails(page);
    const thumbnails = await page.$$eval('.gallery img', (images) => images.map((image) => ({
      shown: decodeURIComponent(new URL(image.currentSrc).pathname).split('/').slice(-2).join('/'),
      fallbacks: [image.getAttribute('src'), ...image.getAttribute('srcset').split(', ').map((c) => c.split(' ')[0])]
        .map((link) => new URL(link, document.baseURI).href),
    })));
    const folder = ratio === 1 ? 'small-avif' : 'small@2x-avif';
    assert.deepEqual(thumbnails.map((t) => t.shown), galleries.formats.photos.map((photo) => `${folder}/${photo}.avif`));
    for (const link of thumbnails.flatMap((t) => t.fallbacks)) {
      const response = await page.request.get(link);
      assert.equal(response.status(), 200, link);
      assert.deepEqual([...(await response.body()).subarray(0, 2)], [0xff, 0xd8], `${link} is not a JPEG`);
    }
    assert.equal(await page.evaluate(() => window.layoutShift), 0);
    assert.deepEqual(await axeViolations(page), []);
    await openViewer(page, 2);
    const picture = await viewerPicture(page, galleries.formats.photos[2]);
    assert.equal(picture.source, `medium@2x-avif/${galleries.formats.photos[2]}.avif`);
    await page.keyboard.press('Escape');
    await page.locator('.pswp').waitFor({ state: 'detached', timeout: 10000 });
    await openViewer(page, 0);
    const heavier = await viewerPicture(page, galleries.formats.photos[0]);
    assert.equal(heavier.source, `medium@2x/${galleries.formats.photos[0]}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
}
