// A folder tree built as a site of albums with `lumetry-cli -r -o SITE`, walked in headless
// Chromium on a phone, over HTTP and as file:// URLs: from the top page every album page is
// reached by its links, each page links to every album above it and to the albums right inside
// it and to no other page, every thumbnail and album cover loads, every other link leads to a
// file of the site, nothing is asked for outside the site and nothing is logged as an error.
// Folder names full of URL and markup characters reach the pages as names. The photo tree is
// left as it was, to the byte and the modification time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium, serveFolder, watchProblems } from './support.mjs';

const cli = process.env.LUMETRY_CLI;
const testPhotos = process.env.LUMETRY_TEST_PHOTOS;

// The albums, by folder relative to the top ('' is the top), with their photos, made from the two
// smallest test photos. 'Only albums' holds sub-albums and no photo; the names mean something in
// a URL (blank, #, %, &, ?) or in markup (<, quotes, a whole element).
const albums = {
  '': ['home.jpg'],
  'Summer #1 & "more"': ['beach day.jpg'],
  'Summer #1 & "more"/caf\u00e9 100%': ['ice cream.jpg', 'cone.jpg'],
  'Summer #1 & "more"/caf\u00e9 100%/it\'s <3 what?': ['last one.jpg'],
  'Only albums': [],
  'Only albums/<img src=x onerror=alert(1)>': ['inside.jpg'],
};
// Folders that are no album: empty ones, and hidden ones whatever they hold.
const notAlbums = {
  empty: [],
  'Only albums/nothing yet': [],
  '.hidden': ['secret.jpg'],
  '.hidden/inside': ['deeper.jpg'],
};
const sourceOf = (photo) => (photo === 'cone.jpg' ? 'FreshFlower.jpg' : 'testorig.jpg');

// Responsive shows a cover picture on each album tile and must fit a phone; LightBox2 links to
// its albums by name alone.
const templates = {
  Responsive: { covers: true, fitsPhone: true },
  LightBox2: { covers: false, fitsPhone: false },
};
const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

let root, tree, browser;
const sites = {};
let treeBefore, treeAfter;
const reports = {};

const parentOf = (album) => (album.includes('/') ? album.slice(0, album.lastIndexOf('/')) : '');
const pageOf = (album) => (album ? `${album}/index.html` : 'index.html');
const ancestorsOf = (album) => (album ? [...ancestorsOf(parentOf(album)), parentOf(album)] : []);

// Every file and folder under `dir` by its path relative to it, with what would show a write:
// contents and modification time for a file, modification time for a folder.
function snapshot(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    const { mtimeMs } = fs.statSync(file);
    if (entry.isDirectory()) return [[`${prefix}${entry.name}/`, mtimeMs], ...snapshot(file, `${prefix}${entry.name}/`)];
    return [[`${prefix}${entry.name}`, mtimeMs, createHash('sha256').update(fs.readFileSync(file)).digest('hex')]];
  }).sort();
}

// The pages under `dir`, by their paths relative to it.
function pagesUnder(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (entry.isDirectory()) return pagesUnder(path.join(dir, entry.name), `${prefix}${entry.name}/`);
    return entry.name.endsWith('.html') ? [`${prefix}${entry.name}`] : [];
  });
}

// The two ways a site is opened. `inSite` gives the file of the site a URL names, relative to the
// site, or null for anything outside it.
const modes = {
  'over HTTP': {
    siteUrl: (template) => `${sites[template].baseUrl}/`,
    inSite: (template, url) => {
      const address = new URL(url);
      return address.origin === sites[template].baseUrl ? decodeURIComponent(address.pathname).slice(1) : null;
    },
  },
  'as file:// URLs': {
    siteUrl: (template) => `${pathToFileURL(sites[template].dir).href}/`,
    inSite: (template, url) => {
      if (!url.startsWith('file:')) return null;
      const relative = path.relative(sites[template].dir, fileURLToPath(url));
      return relative.startsWith('..') || path.isAbsolute(relative) ? null : relative.split(path.sep).join('/');
    },
  },
};

before(async () => {
  assert.ok(cli && testPhotos, 'LUMETRY_CLI and LUMETRY_TEST_PHOTOS must be set');
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetry-albums-'));
  tree = path.join(root, 'photos');
  const folders = { ...albums, ...notAlbums };
  for (const [folder, photos] of Object.entries(folders)) {
    fs.mkdirSync(path.join(tree, folder), { recursive: true });
    for (const photo of photos) fs.copyFileSync(path.join(testPhotos, sourceOf(photo)), path.join(tree, folder, photo));
  }
  // A time long past on everything, so that any write shows; folders last, deepest first, as
  // setting a time inside a folder leaves the folder's own alone.
  const past = new Date('2020-02-02T12:00:00Z');
  for (const [entry] of snapshot(tree).reverse()) fs.utimesSync(path.join(tree, entry), past, past);
  fs.utimesSync(tree, past, past);
  treeBefore = snapshot(tree);

  for (const template of Object.keys(templates)) {
    const dir = path.join(root, template);
    reports[template] = execFileSync(cli, ['--quiet', '-r', '-o', dir, '-t', template, '--title', 'Family', tree],
      { encoding: 'utf8' });
    sites[template] = { dir, ...(await serveFolder(dir)) };
  }
  treeAfter = snapshot(tree);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const { server } of Object.values(sites)) server?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test('the photo tree is left as it was, and each site has a page for every album and no other', () => {
  assert.deepEqual(treeAfter, treeBefore);
  for (const template of Object.keys(templates)) {
    assert.doesNotMatch(reports[template], /Page check/, reports[template]);
    assert.deepEqual(pagesUnder(sites[template].dir).sort(), Object.keys(albums).map(pageOf).sort(), template);
  }
});

// Scrolls to the end so that lazy pictures load too, and waits for every picture.
async function loadAllImages(page) {
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.waitForFunction(() => [...document.images].every((image) => image.complete), null, { timeout: 15000 });
}

// Walks the site breadth-first from its top page along every link to a page. Gives, for each page
// reached, the links and pictures on it as files of the site, and what went wrong on it.
async function walkSite(template, mode) {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  const siteUrl = mode.siteUrl(template);
  const watched = watchProblems(page, siteUrl);
  page.on('dialog', async (dialog) => {
    watched.push(`dialog: ${dialog.message()}`);
    await dialog.dismiss();
  });
  const reached = new Map();
  const queue = ['index.html'];
  while (queue.length > 0) {
    const file = queue.shift();
    if (reached.has(file)) continue;
    await page.goto(new URL(file.split('/').map(encodeURIComponent).join('/'), siteUrl).href, { waitUntil: 'load' });
    await loadAllImages(page);
    // The viewer's stylesheet asks for its pictures late: a page is left only once they are in,
    // so that leaving never aborts a request of its own.
    await page.waitForLoadState('networkidle');
    const shown = await page.evaluate(() => ({
      links: [...document.querySelectorAll('a[href]')].map((link) => ({ href: link.href,
        cover: link.querySelector('img')?.src })),
      images: [...document.images].map((image) => ({ src: image.src, width: image.naturalWidth })),
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    }));
    const links = shown.links.map((link) => ({ ...link, target: mode.inSite(template, link.href.split('#')[0]),
      coverFile: link.cover && mode.inSite(template, link.cover) }));
    // The viewer's own blank picture is written into the page as a data: URL.
    const images = shown.images.filter((image) => !image.src.startsWith('data:'))
      .map((image) => ({ ...image, file: mode.inSite(template, image.src) }));
    reached.set(file, { links, images, overflow: shown.overflow, problems: watched.splice(0) });
    for (const { target } of links) if (target?.endsWith('.html') && !reached.has(target)) queue.push(target);
  }
  await context.close();
  return reached;
}

for (const [template, options] of Object.entries(templates)) {
  for (const [label, mode] of Object.entries(modes)) {
    test(`${template} ${label}: every album is reached from the top, and every link and picture works`, async () => {
      const dir = sites[template].dir;
      const reached = await walkSite(template, mode);
      assert.deepEqual([...reached.keys()].sort(), pagesUnder(dir).sort(), 'the pages reached from the top');

      for (const [album, photos] of Object.entries(albums)) {
        const { links, images, overflow, problems } = reached.get(pageOf(album));
        const where = `${template} ${label}, page ${pageOf(album)}`;
        assert.deepEqual(problems, [], where);

        // Nothing outside the site, and every link leads to a file of it.
        for (const { href, target } of links) {
          assert.ok(target !== null, `${where}: ${href} leads out of the site`);
          assert.ok(fs.statSync(path.join(dir, target), { throwIfNoEntry: false })?.isFile(),
            `${where}: ${href} leads nowhere`);
        }

        // Up the trail to every album above, down to the albums right inside; no other page.
        const children = Object.keys(albums).filter((other) => other && parentOf(other) === album);
        const linkedPages = new Set(links.map((link) => link.target).filter((target) => target.endsWith('.html')));
        assert.deepEqual([...linkedPages].sort(), [...ancestorsOf(album), ...children].map(pageOf).sort(), where);

        // Every picture loads; the thumbnails are the album's own photos, and on Responsive each
        // album tile shows a cover from inside that album.
        for (const image of images) {
          assert.ok(image.file !== null, `${where}: ${image.src} is outside the site`);
          assert.ok(image.width > 0, `${where}: ${image.src} did not load`);
        }
        const prefix = album ? `${album}/` : '';
        assert.deepEqual(images.map((image) => image.file).filter((file) => file.startsWith(`${prefix}small/`)).sort(),
          photos.map((photo) => `${prefix}small/${photo}`).sort(), where);
        if (options.covers) {
          for (const child of children) {
            const tile = links.find((link) => link.target === pageOf(child) && link.cover);
            assert.ok(tile?.coverFile?.startsWith(`${child}/`),
              `${where}: the tile of ${child} has no cover from inside it`);
          }
        }
        if (options.fitsPhone) assert.ok(overflow <= 0, `${where} is ${overflow} px wider than the phone`);
      }
    });
  }
}

// An album tile is a link to the album, not a photo for the viewer.
test('Responsive: clicking an album tile opens the album', async () => {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  const siteUrl = modes['over HTTP'].siteUrl('Responsive');
  const problems = watchProblems(page, siteUrl);
  await page.goto(`${siteUrl}index.html`, { waitUntil: 'load' });
  await page.locator('.albums a').first().tap();
  await page.waitForURL((url) => url.pathname.endsWith('/index.html') && url.pathname !== '/index.html',
    { timeout: 10000 });
  assert.equal(await page.locator('.pswp').count(), 0, 'the viewer opened');
  assert.deepEqual(problems, []);
  await context.close();
});
