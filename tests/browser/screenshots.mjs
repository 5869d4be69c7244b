// Takes the user guide's pictures of the Responsive page: on a phone, on a wide screen, and with
// the viewer open. Run by hand after a change that shows; it is no test.
//   LUMETRY_CLI=build/dev/bin/lumetry-cli LUMETRY_TEST_PHOTOS=build/dev/test-photos \
//     node tests/browser/screenshots.mjs [OUT]
// OUT is docs/images unless given. The photos are the test photos whose licence asks no more than
// a credit (CC0 and CC BY 4.0), shown under plain names; docs/guide.html credits them.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium } from './support.mjs';

const cli = process.env.LUMETRY_CLI;
const testPhotos = process.env.LUMETRY_TEST_PHOTOS;
if (!cli || !testPhotos) {
  console.error('screenshots.mjs: set LUMETRY_CLI and LUMETRY_TEST_PHOTOS');
  process.exit(2);
}
const out = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '../../docs/images'));

const photos = [
  ['seeding_by_Clements_Engelhardt.jpg', 'Dandelions.jpg'],
  ['friends_by_Aitzol_Berasategi.jpg', 'Two dogs.jpg'],
  ['Picture_1A_by_freespace.jpg', 'Brushes.jpg'],
  ['Wine_by_Jakkub_Mede.jpg', 'Wine and drum.jpg'],
];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetry-screenshots-'));
const browser = await launchChromium();
try {
  for (const [source, name] of photos) fs.copyFileSync(path.join(testPhotos, source), path.join(dir, name));
  execFileSync(cli, ['--quiet', '--template', 'Responsive', '--title', 'A <i>quiet</i> weekend',
    '--description', 'Four photos, made into this page by lumetry-cli.', dir]);
  fs.mkdirSync(out, { recursive: true });
  const url = pathToFileURL(path.join(dir, 'index.html')).href;

  // Opens the page, waits for every thumbnail, and returns the page.
  const open = async (options) => {
    const context = await browser.newContext({ deviceScaleFactor: 1, colorScheme: 'light', ...options });
    const page = await context.newPage();
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => [...document.images].every((image) => image.complete));
    return page;
  };
  const save = async (page, name) => {
    const file = path.join(out, name);
    await page.screenshot({ path: file });
    console.log(`${file}: ${fs.statSync(file).size} bytes`);
  };

  const phone = await open({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  await save(phone, 'responsive-phone.png');

  const desktop = await open({ viewport: { width: 1280, height: 800 } });
  await save(desktop, 'responsive-desktop.png');

  // The dogs: the viewer's picture at the default medium size keeps this file small.
  await desktop.locator('.gallery img[alt="Two dogs"]').click();
  await desktop.waitForFunction(() => {
    const image = document.querySelector('.pswp--open .pswp__item[aria-hidden="false"] img.pswp__img');
    return image && image.complete && image.naturalWidth > 0 && image.src.includes('/medium/') &&
      !document.getAnimations().some((animation) => animation instanceof CSSTransition);
  });
  // The pointer rests off the picture, as a visitor's would after the click.
  await desktop.mouse.move(1200, 700);
  await save(desktop, 'responsive-viewer.png');
} finally {
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
