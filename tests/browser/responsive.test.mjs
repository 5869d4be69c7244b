// The Responsive page in headless Chromium, on a wide screen and on a phone: it loads without an
// error, lays the thumbnails out in justified rows as wide as the page, each in its photo's
// shape and sharp at the screen's density, with scripts and without, fits the screen down to
// 320 px, keeps every thumbnail in place while they load, and axe finds nothing wrong with it
// or with the open viewer. PhotoSwipe opens on a click, on an opaque backdrop, steps on with the
// Right arrow key and gives the focus back on Escape; each photo has an address that opens it,
// which Back leaves; the slideshow steps on by itself and stops at the last photo. The page also
// works from the disk, and photo names full of markup and URL characters reach the page as
// names, never as markup.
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
    options: ['--formats', 'jpeg,webp,avif', '--small-width', '100', '--medium-width', '500'],
    formats: ['avif', 'webp'] },
  // Three photos a second apart in the slideshow.
  slideshow: { photos: ['a.jpg', 'b.jpg', 'c.jpg'], source: 'testorig.jpg',
    options: ['--slideshow-seconds', '1'] },
};
// The copies of a photo: at density 1 and 2, in JPEG and in each format the gallery asks for.
const copiesOf = (photo, formats = []) => ['', ...formats].flatMap((format) =>
  ['medium', 'small', 'medium@2x', 'small@2x'].map((folder) =>
    (format ? `${folder}-${format}/${photo}.${format}` : `${folder}/${photo}`)));
const viewerFiles = ['css/photoswipe.css', 'js/lumetry-gallery-2.js', 'js/photoswipe-lightbox.umd.min.js',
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
async function openGallery(galleryUrl, contextOptions = devices.desktop,
  { delayThumbnails = false, waitUntil = 'load', address = 'index.html' } = {}) {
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
  await page.goto(`${galleryUrl}${address}`, { waitUntil });
  return { context, page, problems };
}

// Scrolls to the end so that the lazy thumbnails load too, and waits for every picture.
async function loadAllThumbnails(page, scripts = true) {
  // Without scripts nothing loads lazily, and nothing in the page polls: the load event tells.
  await page.waitForLoadState('load');
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.waitForFunction(() => [...document.images].every((image) => image.complete), null, { timeout: 15000 });
  // Layout shifts are reported after the frame they happen in; without scripts no frame is
  // waited for from inside the page.
  if (scripts) await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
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
      density: image && new URL(image.currentSrc).pathname.includes('/small@2x/') ? 2 : 1,
      height: image?.naturalHeight };
  }));
}

async function checkThumbnails(page, dir, names, linkWorks) {
  const shown = await tiles(page);
  assert.deepEqual(shown.map((tile) => tile.imageName).sort(), [...names].sort());
  for (const tile of shown) {
    assert.ok(tile.complete && tile.width > 0, `small/${tile.imageName} did not load`);
    // At a density above 1 the browser takes the copy made for it and counts its pixels at that
    // density: half the small@2x copy's size, the thumbnail's own but for rounding, or half of
    // it for a photo too small for a larger copy.
    const small = jpegSize(path.join(dir, tile.density > 1 ? 'small@2x' : 'small', tile.imageName));
    const density = tile.density > 1 ? 2 : 1;
    assert.ok(Math.abs(tile.width - small.width / density) <= 1 &&
      Math.abs(tile.height - small.height / density) <= 1,
      `${tile.imageName}: ${tile.width} x ${tile.height} for ${small.width} x ${small.height} at ${density}`);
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
    // Sharp: the copy the browser took has the pixels the screen shows, or is the largest.
    const dpr = contextOptions.deviceScaleFactor ?? 1;
    const taken = jpegSize(path.join(dir, picture.source));
    assert.ok(taken.width >= picture.width * dpr - 1 || picture.source.startsWith('medium@2x/'),
      `${picture.source}, ${taken.width} px wide, shown ${picture.width} px wide at ${dpr}`);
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

// The screens the rows are measured on, each with scripts and without.
const rowScreens = {
  'laptop 1440x900': { viewport: { width: 1440, height: 900 } },
  'laptop 1280x800': { viewport: { width: 1280, height: 800 } },
  'phone 390x844@3': devices.phone,
};

// The photo's own shape, as it is shown: sideways ones turned by their EXIF orientation.
function photoRatio(name) {
  const { width, height } = jpegSize(path.join(testPhotos, name));
  return /_exif[5-8]\./.test(name) ? height / width : width / height;
}

// The thumbnails as laid out, in rows, each with the pixels of the copy it shows.
const layout = async (page, dir) => {
  const laid = await page.evaluate(() => {
    const list = document.querySelector('ul.gallery');
    const items = [...list.children].map((item) => {
      const image = item.querySelector('img');
      const box = image.getBoundingClientRect();
      return { name: decodeURIComponent(new URL(image.src).pathname.split('/').pop()),
        shown: decodeURIComponent(new URL(image.currentSrc).pathname).split('/').slice(-2).join('/'),
        top: Math.round(box.top), left: box.left, right: box.right, width: box.width, height: box.height };
    });
    const rows = [];
    for (const item of items) {
      if (rows.length === 0 || Math.abs(rows.at(-1)[0].top - item.top) > 2) rows.push([]);
      rows.at(-1).push(item);
    }
    const probe = document.createElement('div');
    probe.style.height = 'var(--row)';
    document.body.append(probe);
    const rowHeight = probe.getBoundingClientRect().height;
    probe.remove();
    return { right: list.getBoundingClientRect().right, rows, rowHeight, dpr: window.devicePixelRatio,
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth };
  });
  // The pixels of the copy each thumbnail shows, read from the file.
  for (const item of laid.rows.flat()) item.pixels = jpegSize(path.join(dir, item.shown)).width;
  return laid;
};

for (const [screen, contextOptions] of Object.entries(rowScreens)) {
  for (const scripts of [true, false]) {
    test(`${screen}, scripts ${scripts ? 'on' : 'off'}: justified rows of sharp thumbnails in their photos' shapes`,
      async (t) => {
        const { context, page, problems } = await openGallery(modes.http.galleryUrl('trip'),
          { ...contextOptions, javaScriptEnabled: scripts }, { delayThumbnails: true, waitUntil: 'domcontentloaded' });
        // Where each thumbnail stands before its picture arrives is where it stays.
        const before = await page.$$eval('.gallery img', (images) => images.map((image) =>
          JSON.stringify(image.getBoundingClientRect())));
        await loadAllThumbnails(page, scripts);
        await page.evaluate(() => window.scrollTo(0, 0));
        assert.deepEqual(await page.$$eval('.gallery img', (images) => images.map((image) =>
          JSON.stringify(image.getBoundingClientRect()))), before, 'a thumbnail moved while loading');
        if (scripts) assert.equal(await page.evaluate(() => window.layoutShift), 0);
        const { right, rows, rowHeight, dpr, overflow } = await layout(page, path.join(root, 'trip'));
        t.diagnostic(`${rows.length} rows of ${rows.map((row) => row.length).join(', ')}, from ${rowHeight} px`);
        assert.ok(overflow <= 0, 'the page scrolls sideways');
        assert.ok(rows.length > 1);
        for (const [index, row] of rows.entries()) {
          const last = index === rows.length - 1;
          const edge = row.at(-1).right;
          if (!last) assert.ok(Math.abs(edge - right) <= 2, `row ${index} ends at ${edge}, the page at ${right}`);
          for (const item of row) {
            assert.ok(Math.abs(item.height - row[0].height) <= 1, `${item.name} is not as high as its row`);
            if (last) assert.ok(Math.abs(item.height - rowHeight) <= 1, `the last row is stretched: ${item.height}`);
            const ratio = photoRatio(item.name);
            assert.ok(Math.abs(item.width / item.height - ratio) <= ratio * 0.01,
              `${item.name}: ${item.width} x ${item.height} for a ratio of ${ratio}`);
            assert.ok(item.pixels >= Math.floor(item.width * dpr) - 1,
              `${item.name}: ${item.pixels} px shown over ${item.width * dpr} device pixels`);
          }
        }
        // axe waits on timers, which run only where scripts do; the markup is the same.
        if (scripts) assert.deepEqual(await axeViolations(page), []);
        assert.deepEqual(problems, []);
        await context.close();
      });
  }
}

test('the rows reflow for every screen from 320 px up, never wider than it', async () => {
  const { context, page, problems } = await openGallery(modes.http.galleryUrl('trip'));
  let rowCount = Infinity;
  for (const width of [320, 390, 768, 1024, 1440, 1920]) {
    await page.setViewportSize({ width, height: 800 });
    const { rows, overflow } = await layout(page, path.join(root, 'trip'));
    assert.ok(overflow <= 0, `the page is wider than the screen at ${width} px`);
    assert.ok(rows.length <= rowCount, `more rows at ${width} px than on a narrower screen`);
    rowCount = rows.length;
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
    assert.equal(new URL(page.url()).hash, '#a.jpg', 'the address names the photo shown');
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

// Each photo has an address, index.html#ID: the address follows the photo the viewer shows, an
// address shared opens the viewer on its photo, hostile names too, and Back closes the viewer
// and stays on the page. The backdrop hides the page.
for (const [label, mode] of Object.entries(modes)) {
  test(`addresses over ${label}: each photo's opens the viewer on it, and Back closes it`, async () => {
    const { context, page, problems } = await openGallery(mode.galleryUrl('hostile'));
    const ids = await page.$$eval('.gallery a', (links) => links.map((link) => link.id));
    const names = (await tiles(page)).map((tile) => tile.linkName);
    for (const [index, id] of ids.entries()) {
      await page.goto(`${mode.galleryUrl('hostile')}index.html#${id}`);
      if (index > 0) await page.reload();  // a hash alone does not load the page again
      await viewerPicture(page, names[index]);
      assert.equal(new URL(page.url()).hash, `#${id}`);
    }
    const backdrop = await page.$eval('.pswp__bg', (element) => {
      const style = getComputedStyle(element);
      return { opacity: style.opacity, colour: style.backgroundColor };
    });
    assert.deepEqual(backdrop, { opacity: '1', colour: 'rgb(0, 0, 0)' });
    await page.goBack();
    await page.locator('.pswp').waitFor({ state: 'detached', timeout: 10000 });
    assert.equal(new URL(page.url()).hash, '');
    assert.ok(new URL(page.url()).pathname.endsWith('/hostile/index.html'));

    // Opened by a click, stepped on: the address follows, and Back leaves the viewer at once.
    await openViewer(page, 0);
    await viewerPicture(page, names[0]);
    await page.keyboard.press('ArrowRight');
    await viewerPicture(page, names[1]);
    assert.equal(new URL(page.url()).hash, `#${ids[1]}`);
    await page.goBack();
    await page.locator('.pswp').waitFor({ state: 'detached', timeout: 10000 });
    assert.equal(new URL(page.url()).hash, '');
    // The viewer's next photos, still loading when the page was opened again, were let go.
    assert.deepEqual(problems.filter((problem) => !problem.endsWith('(net::ERR_ABORTED)')), []);
    await context.close();
  });
}

// The slideshow, from its button and from the keyboard: a photo a second, a stop at the last.
// Full screen has its button where the browser allows it.
test('the slideshow steps on by itself and stops at the last photo', async () => {
  const { context, page, problems } = await openGallery(modes.http.galleryUrl('slideshow'));
  await openViewer(page, 0);
  await viewerPicture(page, 'a.jpg');
  const play = page.locator('.pswp__button--lumetry-play');
  assert.equal(await play.getAttribute('aria-pressed'), 'false');
  assert.equal(await page.locator('.pswp__button--lumetry-fullscreen').count(),
    await page.evaluate(() => (document.fullscreenEnabled ? 1 : 0)));
  await play.click();
  assert.equal(await play.getAttribute('aria-pressed'), 'true');
  await viewerPicture(page, 'b.jpg');
  await viewerPicture(page, 'c.jpg');
  await page.waitForFunction(() =>
    document.querySelector('.pswp__button--lumetry-play').getAttribute('aria-pressed') === 'false');
  await page.waitForTimeout(1500);
  await viewerPicture(page, 'c.jpg');
  // Space plays it again, from the first photo; Space again pauses it.
  await page.keyboard.press('Space');
  await viewerPicture(page, 'a.jpg');
  await viewerPicture(page, 'b.jpg');
  await page.keyboard.press('Space');
  await page.waitForTimeout(1500);
  await viewerPicture(page, 'b.jpg');
  assert.deepEqual(await axeViolations(page), [], 'in the open viewer');
  assert.deepEqual(problems, []);
  await context.close();
});
