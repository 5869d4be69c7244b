// What the browser tests share: a web server over a folder, Chromium as Debian ships it, and a
// page watched for everything that goes wrong on it.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.jpg': 'image/jpeg', '.png': 'image/png', '.gif': 'image/gif' };

// Serves the files under `root` on a free port of 127.0.0.1; resolves to the server and its
// base URL. Anything that is not a file under `root` is 404.
export async function serveFolder(root) {
  const server = http.createServer((request, response) => {
    // The browser asks for a site icon on its own; answer it so that only the page's requests
    // can come out missing.
    if (request.url === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file).toLowerCase()] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, baseUrl: `http://127.0.0.1:${server.address().port}` };
}

// Debian's Chromium (or $CHROMIUM). No flag loosens file:// access: a gallery must work in a
// browser as it comes.
export function launchChromium() {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox'] });
}

// Collects, from now on, what goes wrong on `page`: errors logged or thrown, requests that fail
// or are refused, and requests for anything outside the gallery at `galleryUrl`.
export function watchProblems(page, galleryUrl) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`script: ${error}`));
  page.on('requestfailed', (request) => problems.push(`failed: ${request.url()} (${request.failure()?.errorText})`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(galleryUrl) && !url.startsWith('data:')) problems.push(`outside the gallery: ${url}`);
  });
  return problems;
}
