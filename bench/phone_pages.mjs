// Opens Responsive pages of growing photo counts in headless Chromium as a phone (390 x 844,
// device pixel ratio 3) and prints, for each: the page's bytes, its elements, the time to its
// load event, the time to scroll to its end with every thumbnail in, and then the memory of all
// of Chromium's processes together (resident, summed from /proc) and the page's script heap.
// What a phone can hold is the bound a page of photos should stay under.
//   node bench/phone_pages.mjs GALLERY...   (each a folder holding index.html)
// Run from tests/browser, whose node_modules has playwright-core.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

// playwright-core from the browser tests' node_modules, where this is run from.
const { chromium } = createRequire(path.join(process.cwd(), 'package.json'))('playwright-core');

function residentKiB(rootPid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone */ }
  }
  let total = 0;
  const queue = [rootPid];
  while (queue.length > 0) {
    const pid = queue.pop();
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
    } catch { /* gone */ }
    queue.push(...(children.get(pid) ?? []));
  }
  return total;
}

const server = await chromium.launchServer({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--enable-precise-memory-info'] });
const pid = server.process().pid;
const browser = await chromium.connect(server.wsEndpoint());
console.log('page (photos)   KiB   elements  load ms  scrolled ms  Chromium MiB  heap MiB');
for (const gallery of process.argv.slice(2)) {
  const page_ = path.join(gallery, 'index.html');
  const photos = (fs.readFileSync(page_, 'utf8').match(/<li><a href="medium\//g) ?? []).length;
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
    isMobile: true, hasTouch: true });
  const page = await context.newPage();
  const started = Date.now();
  await page.goto(pathToFileURL(page_).href, { waitUntil: 'load', timeout: 600000 });
  const loaded = Date.now() - started;
  const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
  // Scroll down a screen at a time, as a thumb would, so that lazy thumbnails load on the way.
  const scrollStart = Date.now();
  await page.evaluate(async () => {
    const step = window.innerHeight;
    for (let y = 0; y < document.documentElement.scrollHeight; y += step) {
      window.scrollTo(0, y);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    }
  });
  await page.waitForFunction(() => [...document.images].every((image) => image.complete), null, { timeout: 600000 });
  const scrolled = Date.now() - scrollStart;
  const heap = await page.evaluate(() => performance.memory.usedJSHeapSize);
  const resident = residentKiB(pid);
  console.log(`${path.basename(gallery).padEnd(12)} ${String(photos).padStart(6)} ${String(Math.round(fs.statSync(page_).size / 1024)).padStart(6)}` +
    ` ${String(elements).padStart(9)} ${String(loaded).padStart(8)} ${String(scrolled).padStart(12)}` +
    ` ${String(Math.round(resident / 1024)).padStart(13)} ${(heap / 1048576).toFixed(1).padStart(9)}`);
  await context.close();
}
await browser.close();
await server.close();
