// Counts the bytes a visitor fetches from a Responsive gallery: the page and its thumbnails as
// it loads, scrolled to its end, then three photos opened in the viewer. Once as a phone (390 x
// 844, three device pixels to the pixel) and once as a desktop (1280 x 800, one), in headless
// Chromium over a local web server. Prints one line per gallery and screen: bytes by kind
// (page and viewer files, thumbnails, medium copies) and the files each picture came from.
//   node bench/wire_bytes.mjs GALLERY...   (each a folder holding index.html)
// Run from tests/browser, whose node_modules has playwright-core.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const { chromium } = createRequire(path.join(process.cwd(), 'package.json'))('playwright-core');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.avif': 'image/avif', '.webp': 'image/webp' };
function serve(root) {
  const server = http.createServer((request, response) => {
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(root) || !fs.statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    const body = fs.readFileSync(file);
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'image/jpeg',
      'Content-Length': body.length, 'Cache-Control': 'no-store' });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const screens = {
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  desktop: { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 },
};
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
for (const gallery of process.argv.slice(2)) {
  const root = path.resolve(path.dirname(gallery));
  const server = await serve(root);
  const base = `http://127.0.0.1:${server.address().port}/${path.basename(gallery)}/`;
  for (const [name, options] of Object.entries(screens)) {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    const bytes = { page: 0, small: 0, medium: 0 };
    const folders = new Map();
    page.on('response', async (response) => {
      const url = new URL(response.url());
      const length = Number((await response.allHeaders())['content-length'] ?? 0);
      const folder = url.pathname.slice(base.length - url.origin.length).split('/')[0];
      const kind = folder.startsWith('small') ? 'small' : folder.startsWith('medium') ? 'medium' : 'page';
      bytes[kind] += length;
      if (kind !== 'page') folders.set(folder, (folders.get(folder) ?? 0) + 1);
    });
    await page.goto(`${base}index.html`, { waitUntil: 'load' });
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.waitForFunction(() => [...document.images].every((image) => image.complete), null, { timeout: 60000 });
    // The first photo opened from its thumbnail, the next two stepped to in the viewer.
    const links = page.locator('.gallery:not(.albums) a');
    const count = Math.min(3, await links.count());
    for (let i = 0; i < count; ++i) {
      if (i === 0 && options.hasTouch) await links.first().tap();
      else if (i === 0) await links.first().click();
      else await page.keyboard.press('ArrowRight');
      await page.waitForFunction((index) => {
        const image = document.querySelector('.pswp__item[aria-hidden="false"] img.pswp__img');
        const shown = document.querySelectorAll('.gallery:not(.albums) a')[index];
        return image && image.complete && image.naturalWidth > 0 && shown &&
          image.getAttribute('src') === shown.getAttribute('href') || (image && image.src === shown?.href);
      }, i, { timeout: 30000 });
    }
    await page.waitForTimeout(200);
    const total = bytes.page + bytes.small + bytes.medium;
    const kib = (n) => (n / 1024).toFixed(0).padStart(6);
    console.log(`${path.basename(gallery).padEnd(18)} ${name.padEnd(8)} total ${kib(total)} KiB  ` +
      `page ${kib(bytes.page)}  thumbnails ${kib(bytes.small)}  photos ${kib(bytes.medium)}  ` +
      `from ${[...folders].map(([f, n]) => `${f}:${n}`).join(' ')}`);
    await context.close();
  }
  server.close();
}
await browser.close();
