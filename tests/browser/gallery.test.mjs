// Builds a gallery with lumetry-cli for each template and opens it in headless Chromium: every
// thumbnail loads at the small copy's size, every link resolves, the page logs no error, and on
// the LightBox2 pages a click on a thumbnail shows its medium copy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const cli = process.env.LUMETRY_CLI;
const testPhotos = process.env.LUMETRY_TEST_PHOTOS;
const lightbox = path.join(here, 'node_modules', 'lightbox2', 'dist');

// Names that must survive the trip into href and src and back through a web server.
const photos = [
  ['testorig.jpg', 'my photo.jpg'],
  ['testorig.jpg', 'caf\u00e9 \u00fcber.jpg'],
  ['testorig.jpg', 'say "cheese".jpg'],
  ['testorig.jpg', 'take #2.jpg'],
  ['testorig.jpg', '100% & more.jpg'],
  ['FreshFlower.jpg', 'flower.jpg'],
  ['Storm_exif8.jpg', 'storm sideways.jpg'],
];

const templates = {
  LightBox2: { inSubdirectories: true, lightbox: true },
  LightBox2Simple: { inSubdirectories: true, lightbox: true },
  LightBox2Slideshow: { inSubdirectories: false, lightbox: true },
  LightBox2SlideshowSimple: { inSubdirectories: false, lightbox: true },
  Simple: { inSubdirectories: false, lightbox: false },
};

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

function placeLibrary(galleryDir, root, inSubdirectories) {
  const js = inSubdirectories ? path.join(galleryDir, 'js') : galleryDir;
  const css = inSubdirectories ? path.join(galleryDir, 'css') : galleryDir;
  fs.mkdirSync(js, { recursive: true });
  fs.mkdirSync(css, { recursive: true });
  fs.copyFileSync(path.join(lightbox, 'js', 'lightbox-plus-jquery.js'), path.join(js, 'lightbox.js'));
  fs.writeFileSync(path.join(js, 'prototype.js'), '');
  fs.writeFileSync(path.join(js, 'scriptaculous.js'), '');
  fs.copyFileSync(path.join(lightbox, 'css', 'lightbox.css'), path.join(css, 'lightbox.css'));
  // The stylesheet finds its pictures in ../images, seen from wherever it stands.
  const images = path.join(path.dirname(css), 'images');
  fs.mkdirSync(images, { recursive: true });
  for (const name of fs.readdirSync(path.join(lightbox, 'images'))) {
    fs.copyFileSync(path.join(lightbox, 'images', name), path.join(images, name));
  }
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.jpg': 'image/jpeg', '.png': 'image/png', '.gif': 'image/gif' };

let root, server, baseUrl, browser;
const missing = [];

before(async () => {
  assert.ok(cli && testPhotos, 'LUMETRY_CLI and LUMETRY_TEST_PHOTOS must be set');
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetry-browser-'));
  for (const [name, options] of Object.entries(templates)) {
    const dir = path.join(root, name);
    fs.mkdirSync(dir);
    for (const [source, target] of photos) fs.copyFileSync(path.join(testPhotos, source), path.join(dir, target));
    execFileSync(cli, ['--quiet', '--template', name, '--title', 'Trip <i>2024</i>',
      '--description', 'First line\nsecond line', '--columns', '3', dir]);
    placeLibrary(dir, root, options.inSubdirectories);
  }
  server = http.createServer((request, response) => {
    // The browser asks for a site icon on its own; answer it so that only the page's requests
    // can come out missing.
    if (request.url === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      missing.push(request.url);
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file).toLowerCase()] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  baseUrl = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--allow-file-access-from-files'] });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

async function openGallery(url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url, { waitUntil: 'load' });
  return { page, errors };
}

async function thumbnails(page) {
  return page.$$eval('img[src^="small/"]', (images) => images.map((image) => ({
    src: image.getAttribute('src'), complete: image.complete,
    width: image.naturalWidth, height: image.naturalHeight })));
}

for (const [name, options] of Object.entries(templates)) {
  test(`${name}: thumbnails, links and viewer over http`, async () => {
    const dir = path.join(root, name);
    missing.length = 0;
    const { page, errors } = await openGallery(`${baseUrl}/${encodeURIComponent(name)}/index.html`);
    const images = await thumbnails(page);
    assert.equal(images.length, photos.length);
    const names = photos.map(([, target]) => target).sort();
    for (const [index, image] of images.entries()) {
      const small = jpegSize(path.join(dir, 'small', names[index]));
      assert.ok(image.complete, `${image.src} did not load`);
      assert.deepEqual({ width: image.width, height: image.height }, small, image.src);
    }
    const hrefs = await page.$$eval('a[href]', (links) => links.map((link) => link.href));
    assert.ok(hrefs.length >= photos.length);
    for (const href of hrefs) {
      const response = await page.request.get(href);
      assert.equal(response.status(), 200, href);
    }
    if (options.lightbox) {
      await page.click('a[rel^=lightbox] img');
      await page.waitForSelector('#lightbox .lb-image', { state: 'visible', timeout: 10000 });
      const shown = await page.$eval('#lightbox .lb-image', (image) => image.getAttribute('src'));
      assert.equal(decodeURIComponent(shown), `medium/${names[0]}`);
    }
    assert.deepEqual(missing, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test(`${name}: opened as a file:// URL`, async () => {
    const { page, errors } = await openGallery(pathToFileURL(path.join(root, name, 'index.html')).href);
    const images = await thumbnails(page);
    assert.equal(images.length, photos.length);
    for (const image of images) assert.ok(image.complete && image.width > 0, `${image.src} did not load`);
    assert.deepEqual(errors, []);
    await page.close();
  });
}
