// The show's web page in headless Chromium, checked against the native
// renderer: at rows of the default show where the picture stands still the
// canvas must hold exactly the picture `vgashow-render --shot` writes for
// the same position and row, the console lines must be the renderer's, the
// browser's console must carry no error, and the row starts the page's
// worklet player finds must be the native player's, on the default module
// and on one with pattern delays; a page started at a row (?from=P:R) must
// show at its first frame the renderer's shot of that row, after the same
// start-up lines, offer the twelve scenes, and play again after its end.
// Prints the page's figures at the end.
//
//   node tests/web/page_test.js   (after bash scripts/web.sh --build)
//
// The page is served from out/web by a plain loopback HTTP server that
// sends no special headers. The native helpers are built in build-web/native.
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');

const top = path.resolve(__dirname, '..', '..');
const site = path.join(top, 'out', 'web');
const nativeBuild = path.join(top, 'build-web', 'native');
const kRate = 44100;
// Rows where the picture stands still: the first title after its fade in,
// the first picture out of white after its fade, the second title, and the
// zoom picture at position 10 before the zoom moves it.
const kShots = [[0, 30], [1, 30], [3, 30], [10, 1]];

// The start points the scene row must offer, from the show's own table
// (kScenes in show/start_point.h): none for the first scene, P:0 for the
// others.
function sceneStarts() {
  const header = fs.readFileSync(path.join(top, 'show', 'start_point.h'), 'utf8');
  const starts = Array.from(header.matchAll(/^ {4}\{\{(\d+), 0\}, "[^"]+"\},$/gm), (match) => Number(match[1]));
  assert.equal(starts.length, 12, 'show/start_point.h names twelve scenes');
  return starts.map((position) => (position === 0 ? '' : `${position}:0`));
}
// Start points where the picture stands still for the row: the second
// title, the zoom picture before the zoom, the last picture under white.
const kFromShots = [[3, 30], [10, 1], [17, 20]];
const kShowTimeoutMs = 240000;

function run(command, args, options = {}) {
  return childProcess.execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'], ...options });
}

function buildNativeHelpers() {
  run('cmake', ['-S', top, '-B', nativeBuild, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release', '-DVGASHOW_BENCHMARKS=OFF']);
  run('cmake', ['--build', nativeBuild, '--target', 'vgashow-render', 'row_starts']);
  return { render: path.join(nativeBuild, 'vgashow-render'), rowStarts: path.join(nativeBuild, 'row_starts') };
}

function nativeRowStarts(rowStarts, modulePath, frames) {
  return run(rowStarts, [modulePath, String(frames)]).trim().split('\n').flatMap((line) => line.split(' ').map(Number));
}

// An 8-bit indexed PNG as the renderer writes it: width, height and the
// pixels as RGBA through its palette.
function readIndexedPng(file) {
  const bytes = fs.readFileSync(file);
  let width = 0;
  let height = 0;
  let palette = null;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, `${file}: 8 bits a pixel`);
      assert.equal(body[9], 3, `${file}: indexed colour`);
      assert.equal(body[12], 0, `${file}: not interlaced`);
    }
    if (type === 'PLTE') palette = body;
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const indices = Buffer.alloc(width * height);
  const stride = width + 1;
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * stride];
    for (let x = 0; x < width; ++x) {
      const value = raw[y * stride + 1 + x];
      const left = x > 0 ? indices[y * width + x - 1] : 0;
      const up = y > 0 ? indices[(y - 1) * width + x] : 0;
      const upLeft = x > 0 && y > 0 ? indices[(y - 1) * width + x - 1] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      if (filter === 2) predicted = up;
      if (filter === 3) predicted = (left + up) >> 1;
      if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      indices[y * width + x] = (value + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let n = 0; n < indices.length; ++n) {
    rgba[4 * n] = palette[3 * indices[n]];
    rgba[4 * n + 1] = palette[3 * indices[n] + 1];
    rgba[4 * n + 2] = palette[3 * indices[n] + 2];
    rgba[4 * n + 3] = 255;
  }
  return { width, height, rgba };
}

// A loopback server of plain files: out/web at /, the test's own files at /test/.
function serve(testDir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const [root, rest] = name.startsWith('/test/') ? [testDir, name.slice(6)] : [site, name.slice(1)];
    const file = path.join(root, rest === '' ? 'index.html' : rest);
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(404);
      response.end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      response.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function launchChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vgashow-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: 'new', args, ignoreDefaultArgs: ['--headless'] })
    .then((browser) => ({ browser, profile }));
}

// Seconds of CPU (user and system) that a process has used.
function cpuSeconds(pid) {
  try {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return 0;
  }
}

// The browser's renderer and audio processes, by their command lines.
function chromiumProcesses(rootPid) {
  const found = { renderer: [], audio: [] };
  const children = (pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  const visit = (pid) => {
    const commandLine = fs.existsSync(`/proc/${pid}/cmdline`) ? fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8') : '';
    if (commandLine.includes('--type=renderer')) found.renderer.push(pid);
    if (commandLine.includes('audio.mojom.AudioService')) found.audio.push(pid);
    children(pid).forEach(visit);
  };
  visit(rootPid);
  return found;
}

function sameStarts(page, native, what) {
  assert.ok(native.length > 30, `${what}: the native player found rows`);
  assert.equal(page.length, native.length, `${what}: as many row starts as the native player`);
  for (let n = 0; n < native.length; n += 3) {
    assert.deepEqual(page.slice(n, n + 3), native.slice(n, n + 3), `${what}: row start ${n / 3} (frame, position, row)`);
  }
}

function differingBytes(seen, shot) {
  let differing = 0;
  for (let n = 0; n < shot.rgba.length; ++n) if (seen.pixels[n] !== shot.rgba[n]) ++differing;
  return differing;
}

// The page started at a row: its first painted frame is the renderer's shot
// of that row, the start-up lines came before it; the scene row holds the
// twelve scenes; the last start runs to its end and plays again.
async function checkStartPoints(browser, base, shotDir, nativeLines, failures, consoleErrors) {
  const page = await browser.newPage();
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => consoleErrors.push(error.message));
  const startUpLines = nativeLines.slice(0, -1);
  for (const [position, row] of kFromShots) {
    const what = `the page from ${position}:${row}`;
    try {
      await page.goto(`${base}?from=${position}:${row}`, { waitUntil: 'load' });
      await page.click('#start');
      await page.waitForFunction(() => vgashow.figures().paints > 0, { polling: 'raf', timeout: 30000 });
      const seen = await page.evaluate(() => {
        const canvas = document.getElementById('picture');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const figures = vgashow.figures();
        return { width: canvas.width, height: canvas.height, pixels: Array.from(pixels),
          lines: vgashow.lines(), heard: [vgashow.position(), vgashow.row()],
          clickToPictureMs: figures.firstPictureAt - figures.startedAt };
      });
      const shot = readIndexedPng(path.join(shotDir, `shot-${position}-${row}.png`));
      assert.equal(seen.width, shot.width, `${what}: width`);
      assert.equal(seen.height, shot.height, `${what}: height`);
      assert.equal(differingBytes(seen, shot), 0, `${what}: bytes of its first frame that differ from the shot`);
      assert.deepEqual(seen.lines, startUpLines, `${what}: the start-up lines before it`);
      console.log(`ok: ${what} shows the renderer's shot at its first frame (heard ${seen.heard.join(':')}, `
        + `${Math.round(seen.clickToPictureMs)} ms from the click)`);
    } catch (error) {
      failures.push(error.message);
    }
  }
  try {
    const scenes = await page.evaluate(() => vgashow.scenes());
    assert.deepEqual(scenes, sceneStarts(), 'the twelve scenes of show/start_point.h');
    await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 100, timeout: 60000 });
    const end = await page.evaluate(() => ({ code: vgashow.figures().exitCode, lines: vgashow.lines(),
      again: !document.getElementById('again').hidden }));
    assert.equal(end.code, 0, 'the show from 17:20 ends with exit code 0');
    assert.deepEqual(end.lines, nativeLines, 'the show from 17:20 has the renderer\'s console lines');
    assert.ok(end.again, '"Play again" shows at the end');
    await page.click('#again');
    await page.waitForFunction(() => vgashow.figures().paints > 0 && vgashow.figures().firstPictureAt !== null
      && vgashow.figures().exitCode === null, { polling: 100, timeout: 30000 });
    console.log('ok: the scene row holds the twelve scenes; the show from 17:20 ends and plays again');
  } catch (error) {
    failures.push(error.message);
  }
  await page.close();
}

async function main() {
  const helpers = buildNativeHelpers();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vgashow-web-test-'));
  const shotDir = path.join(work, 'shots');
  fs.mkdirSync(shotDir);
  const rendered = run(helpers.render, ['--data', site, '--quiet', '--shot-dir', shotDir,
    '--shot', kShots.concat(kFromShots).map(([p, r]) => `${p}:${r}`).join(',')]);
  const nativeLines = rendered.replace(/\n$/, '').split('\n');
  const delayModule = path.join(work, 'delays.s3m');
  run(helpers.rowStarts, ['--write-delay-module', delayModule]);

  const server = await serve(work);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const { browser, profile } = await launchChromium();
  const consoleErrors = [];
  const failures = [];
  try {
    const page = await browser.newPage();
    page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
    page.on('pageerror', (error) => consoleErrors.push(error.message));
    page.on('requestfailed', (request) => consoleErrors.push(`request failed: ${request.url()}`));
    await page.goto(base, { waitUntil: 'load' });
    await page.click('#start');
    await page.waitForFunction(() => vgashow.figures().firstPictureAt !== null, { timeout: 30000 });
    const processes = chromiumProcesses(browser.process().pid);
    const cpuAtStart = processes.renderer.concat(processes.audio).map(cpuSeconds);
    const showStart = Date.now();

    for (const [position, row] of kShots) {
      // The end of the row: the first moment a later row is heard.
      await page.waitForFunction((p, r) => {
        const heard = [vgashow.position(), vgashow.row()];
        return heard[0] > p || (heard[0] === p && heard[1] > r);
      }, { polling: 2, timeout: kShowTimeoutMs }, position, row);
      const seen = await page.evaluate(() => {
        const canvas = document.getElementById('picture');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        return { mode: vgashow.mode(), width: canvas.width, height: canvas.height, pixels: Array.from(pixels),
          heard: [vgashow.position(), vgashow.row()] };
      });
      const shot = readIndexedPng(path.join(shotDir, `shot-${position}-${row}.png`));
      const what = `picture at ${position}:${row} (taken at ${seen.heard.join(':')})`;
      try {
        assert.equal(seen.mode, `${shot.width}x${shot.height}`, `${what}: mode`);
        assert.equal(seen.width, shot.width, `${what}: width`);
        assert.equal(seen.height, shot.height, `${what}: height`);
        let differing = 0;
        for (let n = 0; n < shot.rgba.length; ++n) if (seen.pixels[n] !== shot.rgba[n]) ++differing;
        assert.equal(differing, 0, `${what}: bytes of RGBA that differ from the shot`);
        console.log(`ok: ${what} equals the renderer's shot`);
      } catch (error) {
        failures.push(error.message);
      }
    }

    const duringShow = await page.evaluate(() => vgashow.figures());
    await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 100, timeout: kShowTimeoutMs });
    const showSeconds = (Date.now() - showStart) / 1000;
    const cpuAtEnd = processes.renderer.concat(processes.audio).map(cpuSeconds);
    const figures = await page.evaluate(() => vgashow.figures());
    const lines = await page.evaluate(() => vgashow.lines());
    try {
      assert.equal(figures.exitCode, 0, 'the show ends with exit code 0');
      assert.deepEqual(lines, nativeLines, 'the console lines are the renderer\'s');
      console.log('ok: the console lines and the exit code are the renderer\'s');
    } catch (error) {
      failures.push(error.message);
    }

    // The live play's row starts against the native player's over the same frames.
    const live = await page.evaluate(() => vgashow.rowStarts());
    const liveFrames = live[live.length - 3] + 1;
    const nativeDefault = nativeRowStarts(helpers.rowStarts, path.join(site, 'soitanto.dat'), liveFrames);
    const delayFrames = 25 * kRate;
    const offlineDelays = await page.evaluate((frames) => vgashow.renderRowStarts('test/delays.s3m', frames), delayFrames);
    const nativeDelays = nativeRowStarts(helpers.rowStarts, delayModule, delayFrames);
    const offlineDefaultFrames = 30 * kRate;
    const offlineDefault = await page.evaluate((frames) => vgashow.renderRowStarts('soitanto.dat', frames), offlineDefaultFrames);
    for (const [pageStarts, nativeStarts, what] of [
      [live, nativeDefault, 'the default module, live'],
      [offlineDefault, nativeRowStarts(helpers.rowStarts, path.join(site, 'soitanto.dat'), offlineDefaultFrames), 'the default module, offline'],
      [offlineDelays, nativeDelays, 'the module with pattern delays, offline']]) {
      try {
        sameStarts(pageStarts, nativeStarts, what);
        console.log(`ok: ${what}: ${nativeStarts.length / 3} row starts equal the native player's`);
      } catch (error) {
        failures.push(error.message);
      }
    }
    await checkStartPoints(browser, base, shotDir, nativeLines, failures, consoleErrors);

    if (consoleErrors.length) failures.push(`errors in the browser's console: ${consoleErrors.join(' | ')}`);
    else console.log('ok: no error in the browser\'s console');

    const sizes = {};
    for (const name of fs.readdirSync(site)) sizes[name] = fs.statSync(path.join(site, name)).size;
    const sum = (test) => Object.entries(sizes).filter(([name]) => test(name)).reduce((total, [, size]) => total + size, 0);
    const cpu = cpuAtEnd.map((value, n) => value - cpuAtStart[n]);
    const rendererCpu = cpu.slice(0, processes.renderer.length).reduce((a, b) => a + b, 0);
    const audioCpu = cpu.slice(processes.renderer.length).reduce((a, b) => a + b, 0);
    console.log('figures:', JSON.stringify({
      download_bytes: { wasm: sum((n) => n.endsWith('.wasm')), js: sum((n) => n.endsWith('.js')),
        data: sum((n) => n.endsWith('.dat')), page: sum((n) => n.endsWith('.html') || n.endsWith('.css')) },
      click_to_first_picture_ms: Math.round(figures.firstPictureAt - figures.startedAt),
      show_seconds: Math.round(showSeconds * 10) / 10,
      cpu_seconds_per_show_second: { renderer: rendererCpu / showSeconds, audio: audioCpu / showSeconds,
        processes: processes.renderer.length + processes.audio.length },
      audio: { output_latency_ms: figures.outputLatency * 1000, base_latency_ms: figures.baseLatency * 1000,
        heard_behind_rendered_ms: duringShow.heardBehindRenderedMs, sample_rate: figures.sampleRate },
      paints: { count: figures.paints, mean_delay_ms: figures.paintDelaySumMs / Math.max(1, figures.paints),
        max_delay_ms: figures.maxPaintDelayMs, delay_counted_in_ms: duringShow.paintDelayMs },
      wakes: { count: figures.wakes, over_1ms_late: figures.lateWakes, max_late_ms: figures.maxWakeLateMs },
    }));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (failures.length) {
    for (const failure of failures) console.error(`FAILED: ${failure}`);
    process.exit(1);
  }
  console.log('page_test: all passed');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
