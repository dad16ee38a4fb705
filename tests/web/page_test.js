// The show's web page in headless Chromium and in Firefox ESR, checked
// against the native renderer, with the same checks in both: at rows of the
// default show where the picture stands still the canvas must hold exactly
// the picture `vgashow-render --shot` writes for the same position and row,
// also after a pause and resume; the console lines must be the renderer's;
// the row starts the page's worklet player finds must be the native
// player's, on the default module and on one with pattern delays; a page
// started at a row (?from=P:R) must show at its first frame the renderer's
// shot of that row after the same start-up lines, and play again after its
// end; with a sound output that never starts the show must play silently
// to its end on the same timeline and say so; the whole show is run by
// keyboard alone, with every control reachable by Tab and visibly focused;
// a missing data file, a failed fetch and a bad start point are said on the
// page with the file and the cause, and the page starts afterwards; at four
// viewport sizes nothing scrolls and the picture is a whole-number scale
// where one fits; axe-core finds nothing serious; after the first visit the
// page plays with its server gone, from a sub-folder. Each engine then runs
// once more playing to a PulseAudio server of the test's own: from 9:0 the
// music goes to the server and keeps time, K pauses and resumes in sync
// (the picture at 10:1 is the renderer's shot), the row starts after the
// skip are the native player's; M mutes while the show goes on, the volume
// sets the level, the Media Session's pause and play actions pause and
// resume the show, and F asks for full screen (where headless grants it,
// the picture fills it at a whole-number scale); an output that starts
// 1.7 s after the click still plays the show with sound; an output whose
// time stands still mid-show gives way to the silent output within about a
// second, and the show plays on to its end. Before the browsers, the
// worklet's processor alone: a play taken over at a frame puts out the
// whole play's samples from there. The browser's console
// must carry no error. Prints the page's figures at the end.
//
//   node tests/web/page_test.js   (after bash scripts/web.sh --build)
//
// VGASHOW_PAGE_ENGINES=chromium or =firefox runs one engine only;
// VGASHOW_PAGE_RUNS=silent or =sound only the run without or with the sound
// server; VGASHOW_PAGE_CONSOLE=1 prints the pages' console. The page is
// served from out/web by a plain loopback HTTP server that sends no special
// headers, under sub-folders. In the first run Firefox has no sound server,
// so its checks there are of the silent output; Chromium's headless output
// plays. The native helpers are built in build-web/native.
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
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
// The show pauses after this row and goes on: the shots after it are in
// sync only if the pause kept picture and music together.
const kPauseAfter = [1, 40];
const kPauseMs = 2000;
// The start points the scene row must offer, from the show's own table
// (kScenes in show/start_point.h): none for the first scene, P:0 for the
// others.
function sceneStarts() {
  const header = fs.readFileSync(path.join(top, 'show', 'start_point.h'), 'utf8');
  const starts = Array.from(header.matchAll(/^ {4}\{\{(\d+), 0\}, \{\d+, \d+\}, "[^"]+"\},$/gm), (match) => Number(match[1]));
  assert.equal(starts.length, 12, 'show/start_point.h names twelve scenes');
  return starts.map((position) => (position === 0 ? '' : `${position}:0`));
}
// Start points where the picture stands still for the row: the second
// title, the zoom picture before the zoom, the last picture under white.
const kFromShots = [[3, 30], [10, 1], [17, 20]];
const kShowTimeoutMs = 240000;
const kViewports = [[390, 844], [844, 390], [1280, 1024], [2560, 1080]];
const kEngines = (process.env.VGASHOW_PAGE_ENGINES || 'chromium,firefox').split(',');
// Each engine runs once without a sound server ('silent': Firefox then has no
// sound output at all) and once with one ('sound').
const kRuns = (process.env.VGASHOW_PAGE_RUNS || 'silent,sound').split(',');
// Every control a keyboard must reach during the show.
const kControls = ['pause', 'previous', 'next', 'mute', 'volume', 'fullscreen', 'copy-link'];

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

// A loopback server of plain files under sub-folders: /show/ is out/web as
// it is; /broken/ lacks soitanto.dat; /flaky/ drops the connection for
// src.dat while `state.flaky` holds; /test/ holds the test's own files.
// While `state.offline` holds, every request is dropped, as with no server.
function serve(testDir, state) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
    '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const [, folder, ...parts] = name.split('/');
    const rest = parts.join('/');
    if (state.offline || (folder === 'flaky' && rest === 'src.dat' && state.flaky)) {
      request.socket.destroy();
      return;
    }
    const root = folder === 'test' ? testDir : site;
    const file = path.join(root, rest === '' ? 'index.html' : rest);
    const missing = folder === 'broken' && rest === 'soitanto.dat';
    if (!['show', 'broken', 'flaky', 'test'].includes(folder) || !file.startsWith(root + path.sep) || missing) {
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

// `soundServer`: the PulseAudio address the browser plays to (one that does
// not answer leaves Firefox with no sound output; Chromium without one plays
// to its own headless output).
async function launch(engine, soundServer) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `vgashow-${engine}-`));
  if (engine === 'firefox') {
    const browser = await puppeteer.launch({
      browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr', headless: true,
      userDataDir: profile, env: { ...process.env, PULSE_SERVER: soundServer },
      // Sound without a gesture; and the sound opened in the page's own
      // process rather than through Firefox's audio sandbox, in which a new
      // page's first stream to a PulseAudio server has been seen to hang the
      // page after a few shows in one browser.
      extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0, 'media.cubeb.sandbox': false },
    });
    return { browser, profile };
  }
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const env = soundServer ? { ...process.env, PULSE_SERVER: soundServer } : process.env;
  // Puppeteer mutes Chromium's sound unless told not to.
  const ignored = ['--headless'].concat(soundServer ? ['--mute-audio'] : []);
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: 'new', args,
    ignoreDefaultArgs: ignored, env });
  return { browser, profile };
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

// The canvas as it is now, with the heard row and the mode.
function grabCanvas(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let n = 0; n < pixels.length; n += 0x8000) text += String.fromCharCode.apply(null, pixels.subarray(n, n + 0x8000));
    return { mode: vgashow.mode(), width: canvas.width, height: canvas.height, pixels: btoa(text),
      heard: [vgashow.position(), vgashow.row()] };
  }).then((seen) => ({ ...seen, pixels: Buffer.from(seen.pixels, 'base64') }));
}

function sameAsShot(seen, shot, what) {
  assert.equal(seen.width, shot.width, `${what}: width`);
  assert.equal(seen.height, shot.height, `${what}: height`);
  assert.equal(differingBytes(seen, shot), 0, `${what}: bytes of RGBA that differ from the shot`);
}

// Runs `check`, keeping its failure (with the engine's name) and going on.
async function attempt(context, what, check) {
  try {
    await check();
  } catch (error) {
    context.failures.push(`${context.engine}: ${what}: ${error.message}`);
  }
}

async function newPage(context, options = {}) {
  const page = await context.browser.newPage();
  page.on('console', (message) => {
    if (process.env.VGASHOW_PAGE_CONSOLE) console.log(`console: ${context.engine}: ${message.type()}: ${message.text()}`);
    if (message.type() !== 'error') return;
    // The browser's own line for a file the server does not have, asked on purpose.
    if (options.expectMissing && /404|Failed to load resource/.test(message.text())) return;
    context.consoleErrors.push(`${context.engine}: ${message.text()}`);
  });
  page.on('pageerror', (error) => context.consoleErrors.push(`${context.engine}: ${error.message}`));
  if (options.viewport) await page.setViewport({ width: options.viewport[0], height: options.viewport[1] });
  return page;
}

// The flashes to white that fade down at once, in 5 to 10 ms steps: their
// white lasts a frame or two of the show's, shorter than some of the
// display's frames, and must still be painted.
const kShortFlashes = [[6, 0], [6, 32], [9, 48]];
// Run in the page before its scripts: notes the heard position and row of
// every picture painted white (its middle and two corners at 240 or more in
// every colour).
function recordWhitePaints() {
  globalThis.whitePaints = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function recorded(image, ...rest) {
    const { data, width, height } = image;
    const white = [(height >> 1) * width + (width >> 1), 0, width * height - 1]
      .every((pixel) => data[4 * pixel] >= 240 && data[4 * pixel + 1] >= 240 && data[4 * pixel + 2] >= 240);
    if (white && globalThis.vgashow) globalThis.whitePaints.push([globalThis.vgashow.position(), globalThis.vgashow.row()]);
    return put.call(this, image, ...rest);
  };
}

const heardAfter = (position, row) => {
  const heard = [vgashow.position(), vgashow.row()];
  return heard[0] > position || (heard[0] === position && heard[1] > row);
};

// The whole show by keyboard alone: Enter starts it, Tab reaches every
// control (each visibly focused), K pauses and resumes; the canvas equals
// the renderer's shots, before and after the pause; the console lines and
// the exit code are the renderer's; the live row starts are the native
// player's. Returns the figures of the run.
async function checkWholeShow(context) {
  const { engine, base, shotDir, nativeLines, helpers } = context;
  const page = await newPage(context);
  page.on('requestfailed', (request) => context.consoleErrors.push(`${engine}: request failed: ${request.url()}`));
  await page.evaluateOnNewDocument(recordWhitePaints);
  await page.goto(`${base}show/`, { waitUntil: 'load' });
  await attempt(context, 'axe-core before the start', async () => {
    await checkAxe(page, context.axeSource);
    console.log(`ok: ${engine}: axe-core finds nothing serious or critical before the start`);
  });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => vgashow.figures().firstPictureAt !== null, { timeout: 30000 });
  const processes = engine === 'chromium' ? chromiumProcesses(context.browser.process().pid) : { renderer: [], audio: [] };
  const cpuAtStart = processes.renderer.concat(processes.audio).map(cpuSeconds);
  const showStart = Date.now();
  const sound = await page.evaluate(() => vgashow.sound());

  await attempt(context, 'keyboard: Tab reaches every control, visibly focused', async () => {
    const reached = new Map();
    // Once round the page: a Tab past the last control leaves the page.
    for (let n = 0; n < 20; ++n) {
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => {
        const element = document.activeElement;
        const style = getComputedStyle(element);
        return { id: element.id || (element.parentElement.id === 'scenes' ? `scene ${element.textContent}` : element.tagName),
          outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
          size: [element.getBoundingClientRect().width, element.getBoundingClientRect().height] };
      });
      if (!reached.has(focused.id)) reached.set(focused.id, focused);
    }
    for (const id of kControls.concat(Array.from({ length: 12 }, (_, n) => `scene ${n + 1}`))) {
      assert.ok(reached.has(id), `${id} is reached by Tab (reached: ${[...reached.keys()].join(', ')})`);
      assert.ok(reached.get(id).outline, `${id} shows its focus`);
      if (id !== 'volume') assert.ok(reached.get(id).size[0] >= 44 && reached.get(id).size[1] >= 44, `${id} is at least 44x44`);
    }
    console.log(`ok: ${engine}: Tab reaches the ${reached.size} controls during the show, each visibly focused`);
  });
  await attempt(context, 'axe-core during the show', async () => {
    await checkAxe(page, context.axeSource);
    console.log(`ok: ${engine}: axe-core finds nothing serious or critical during the show`);
  });

  const rowsBeforePause = kShots.filter(([p, r]) => p < kPauseAfter[0] || (p === kPauseAfter[0] && r < kPauseAfter[1]));
  const checkShot = async ([position, row]) => {
    // The end of the row: the first moment a later row is heard.
    await page.waitForFunction(heardAfter, { polling: 2, timeout: kShowTimeoutMs }, position, row);
    const seen = await grabCanvas(page);
    await attempt(context, `picture at ${position}:${row} (taken at ${seen.heard.join(':')})`, () => {
      const shot = readIndexedPng(path.join(shotDir, `shot-${position}-${row}.png`));
      assert.equal(seen.mode, `${shot.width}x${shot.height}`, 'mode');
      sameAsShot(seen, shot, 'the picture');
      console.log(`ok: ${engine}: the picture at ${position}:${row} equals the renderer's shot`);
    });
  };
  for (const shot of rowsBeforePause) await checkShot(shot);
  await attempt(context, 'pause and resume with K', async () => {
    await page.waitForFunction(heardAfter, { polling: 2, timeout: kShowTimeoutMs }, ...kPauseAfter);
    await page.keyboard.press('k');
    const paused = await page.evaluate(() => [vgashow.position(), vgashow.row(), vgashow.sound(), vgashow.figures().paints]);
    await new Promise((resolve) => setTimeout(resolve, kPauseMs));
    const still = await page.evaluate(() => [vgashow.position(), vgashow.row(), vgashow.sound(), vgashow.figures().paints]);
    assert.equal(paused[2], 'paused', 'the sound state while paused');
    assert.deepEqual(still.slice(0, 2), paused.slice(0, 2), 'the heard row holds during the pause');
    assert.ok(still[3] - paused[3] <= 1, `the picture holds during the pause (${still[3] - paused[3]} paints)`);
    await page.keyboard.press('k');
    await page.waitForFunction(() => vgashow.sound() !== 'paused', { timeout: 5000 });
    console.log(`ok: ${engine}: K paused the show at ${paused[0]}:${paused[1]} for ${kPauseMs} ms, picture and music, and went on`);
  });
  for (const shot of kShots.filter((shot) => !rowsBeforePause.includes(shot))) await checkShot(shot);

  const duringShow = await page.evaluate(() => vgashow.figures());
  await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 100, timeout: kShowTimeoutMs });
  const whitePaints = await page.evaluate(() => globalThis.whitePaints);
  await attempt(context, 'the short flashes to white', () => {
    for (const [position, row] of kShortFlashes) {
      assert.ok(whitePaints.some(([p, r]) => Math.abs((p - position) * 64 + r - row) <= 1),
        `a white picture painted at ${position}:${row} (white paints at ${whitePaints.map((at) => at.join(':')).join(', ')})`);
    }
    console.log(`ok: ${engine}: every short flash to white was painted (${kShortFlashes.map((at) => at.join(':')).join(', ')})`);
  });
  const showSeconds = (Date.now() - showStart) / 1000;
  const cpuAtEnd = processes.renderer.concat(processes.audio).map(cpuSeconds);
  const figures = await page.evaluate(() => vgashow.figures());
  const end = await page.evaluate(() => ({ lines: vgashow.lines(), again: !document.getElementById('again').hidden,
    status: document.getElementById('status').textContent }));
  await attempt(context, 'the end', () => {
    assert.equal(figures.exitCode, 0, 'the show ends with exit code 0');
    assert.deepEqual(end.lines, nativeLines, 'the console lines are the renderer\'s');
    assert.ok(end.again, '"Play again" shows at the end');
    console.log(`ok: ${engine}: the console lines and the exit code are the renderer's (sound: ${sound}; "${end.status}")`);
  });

  // The live play's row starts against the native player's over the same frames.
  const live = await page.evaluate(() => vgashow.rowStarts());
  const liveFrames = live[live.length - 3] + 1;
  const nativeDefault = nativeRowStarts(helpers.rowStarts, path.join(site, 'soitanto.dat'), liveFrames);
  const delayFrames = 25 * kRate;
  const offlineDelays = await page.evaluate((frames) => vgashow.renderRowStarts('../test/delays.s3m', frames), delayFrames);
  const nativeDelays = nativeRowStarts(helpers.rowStarts, context.delayModule, delayFrames);
  const offlineDefaultFrames = 30 * kRate;
  const offlineDefault = await page.evaluate((frames) => vgashow.renderRowStarts('soitanto.dat', frames), offlineDefaultFrames);
  for (const [pageStarts, nativeStarts, what] of [
    [live, nativeDefault, 'the default module, live'],
    [offlineDefault, nativeRowStarts(helpers.rowStarts, path.join(site, 'soitanto.dat'), offlineDefaultFrames), 'the default module, offline'],
    [offlineDelays, nativeDelays, 'the module with pattern delays, offline']]) {
    await attempt(context, what, () => {
      sameStarts(pageStarts, nativeStarts, what);
      console.log(`ok: ${engine}: ${what}: ${nativeStarts.length / 3} row starts equal the native player's`);
    });
  }
  await page.close();
  const cpu = cpuAtEnd.map((value, n) => value - cpuAtStart[n]);
  return { figures, duringShow, showSeconds, sound,
    rendererCpu: cpu.slice(0, processes.renderer.length).reduce((a, b) => a + b, 0),
    audioCpu: cpu.slice(processes.renderer.length).reduce((a, b) => a + b, 0),
    processCount: processes.renderer.length + processes.audio.length };
}

async function checkAxe(page, axeSource) {
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations.filter((violation) => ['serious', 'critical'].includes(violation.impact))
      .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(violations, [], 'serious or critical axe-core findings');
  return violations;
}

// The page started at a row: its first painted frame is the renderer's shot
// of that row, the start-up lines came before it; the scene row holds the
// twelve scenes, named; the last start runs to its end and plays again,
// and "Play again" is hidden while that show runs.
async function checkStartPoints(context) {
  const { engine, base, shotDir, nativeLines } = context;
  const page = await newPage(context);
  const startUpLines = nativeLines.slice(0, -1);
  for (const [position, row] of kFromShots) {
    await attempt(context, `the page from ${position}:${row}`, async () => {
      await page.goto(`${base}show/?from=${position}:${row}`, { waitUntil: 'load' });
      await page.click('#start-button');
      await page.waitForFunction(() => vgashow.figures().paints > 0 && vgashow.mode() !== 'text', { polling: 'raf', timeout: 30000 });
      const seen = await grabCanvas(page);
      const lines = await page.evaluate(() => vgashow.lines());
      sameAsShot(seen, readIndexedPng(path.join(shotDir, `shot-${position}-${row}.png`)), 'its first frame');
      assert.deepEqual(lines, startUpLines, 'the start-up lines before it');
      console.log(`ok: ${engine}: the page from ${position}:${row} shows the renderer's shot at its first frame`);
    });
  }
  await attempt(context, 'the scenes, the end from 17:20 and "Play again"', async () => {
    const scenes = await page.evaluate(() => Array.from(document.querySelectorAll('#scenes button'),
      (button) => [button.dataset.from, button.getAttribute('aria-label')]));
    assert.deepEqual(scenes.map(([from]) => from), sceneStarts(), 'the twelve scenes of show/start_point.h');
    assert.ok(scenes.every(([, name], n) => name.startsWith(`Scene ${n + 1}: `) && name.length > 10), 'each scene named');
    assert.equal(await page.evaluate(() => document.getElementById('again').hidden), true, '"Play again" hidden while the show runs');
    await page.waitForFunction(() => document.querySelector('#scenes [aria-current="true"]')?.textContent === '12',
      { polling: 100, timeout: 5000 });
    await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 100, timeout: 60000 });
    const end = await page.evaluate(() => ({ code: vgashow.figures().exitCode, lines: vgashow.lines(),
      again: !document.getElementById('again').hidden }));
    assert.equal(end.code, 0, 'the show from 17:20 ends with exit code 0');
    assert.deepEqual(end.lines, nativeLines, 'the show from 17:20 has the renderer\'s console lines');
    assert.ok(end.again, '"Play again" shows at the end');
    await page.click('#again');
    await page.waitForFunction(() => vgashow.figures().firstPictureAt !== null && vgashow.figures().exitCode === null,
      { polling: 100, timeout: 30000 });
    assert.equal(await page.evaluate(() => document.getElementById('again').hidden), true, '"Play again" hidden again');
    // A scene click during the show starts that scene; "Play again" stays hidden.
    // The show from 17:20 is past position 16: position 16 is the new one's.
    await page.click('#scenes button:nth-child(11)');
    await page.waitForFunction(() => vgashow.position() === 16, { polling: 100, timeout: 30000 });
    assert.equal(await page.evaluate(() => document.getElementById('again').hidden), true, '"Play again" hidden after a scene click');
    console.log(`ok: ${engine}: the scene row holds the twelve named scenes; the show from 17:20 ends and plays again`);
  });
  await attempt(context, 'a link to this moment', async () => {
    await page.click('#copy-link');
    await page.waitForFunction(() => /\?from=/.test(document.getElementById('status').textContent), { polling: 50, timeout: 5000 });
    const text = await page.evaluate(() => document.getElementById('status').textContent);
    const link = /(http\S+)$/.exec(text);
    assert.ok(link, `a link in "${text}"`);
    const from = new URL(link[1]).searchParams.get('from');
    const heard = await page.evaluate(() => [vgashow.position(), vgashow.row()]);
    const [position, row] = from.split(':').map(Number);
    const ahead = (heard[0] * 64 + heard[1]) - (position * 64 + row);
    assert.ok(link[1].includes(`?from=${position}:${row}`) && ahead >= 0 && ahead < 8,
      `the link's row ${from} is the row heard (${heard.join(':')})`);
    console.log(`ok: ${engine}: "${text}"`);
  });
  // The browser stops the sound (as for its autoplay rule or a device
  // change): the show waits, and a click goes on.
  if (await page.evaluate(() => vgashow.sound()) === 'playing') {
    await attempt(context, 'a sound the browser stopped', async () => {
      await page.evaluate(() => vgashowPage.audio.context.suspend());
      await page.waitForFunction(() => vgashow.sound() === 'held'
        && /stopped the sound/.test(document.getElementById('status').textContent), { polling: 50, timeout: 5000 });
      const held = await page.evaluate(() => [vgashow.position(), vgashow.row(), document.getElementById('status').textContent]);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.deepEqual(await page.evaluate(() => [vgashow.position(), vgashow.row()]), held.slice(0, 2), 'the show waits');
      await page.click('#status');
      await page.waitForFunction((p, r) => vgashow.sound() === 'playing' && (vgashow.position() !== p || vgashow.row() !== r),
        { polling: 50, timeout: 5000 }, held[0], held[1]);
      console.log(`ok: ${engine}: a sound the browser stopped: "${held[2]}"; a click went on`);
    });
  } else {
    console.log(`note: ${engine}: the sound plays silently here, so no sound to stop`);
  }
  await page.close();
}

// Every AudioContext of the page's documents held suspended, the page's own
// resume() doing nothing: for ever when `startsAfterMs` is null, else until
// that long after it was made.
async function holdSoundOutput(page, startsAfterMs) {
  await page.evaluateOnNewDocument((after) => {
    const Real = globalThis.AudioContext;
    globalThis.AudioContext = class extends Real {
      constructor(options) {
        super(options);
        super.suspend();
        if (after !== null) setTimeout(() => super.resume(), after);
      }
      resume() { return Promise.resolve(); }
    };
  }, startsAfterMs);
}

// A sound output that never starts (its context stays suspended): the show
// goes on silently on the page's clock, on the same timeline, to its end.
async function checkNoSound(context) {
  const { engine, base, shotDir, nativeLines } = context;
  const page = await newPage(context);
  await holdSoundOutput(page, null);
  const how = 'with a sound output that never starts';
  await attempt(context, `a run ${how}`, async () => {
    await page.goto(`${base}show/?from=17:20`, { waitUntil: 'load' });
    await page.click('#start-button');
    await page.waitForFunction(() => vgashow.figures().paints > 0 && vgashow.mode() !== 'text', { polling: 'raf', timeout: 30000 });
    const seen = await grabCanvas(page);
    const during = await page.evaluate(() => ({ sound: vgashow.sound(), status: document.getElementById('status').textContent }));
    sameAsShot(seen, readIndexedPng(path.join(shotDir, 'shot-17-20.png')), 'its first frame');
    assert.equal(during.sound, 'silent', 'the sound state');
    assert.equal(during.status, 'no sound output: the music plays silently', 'the status');
    await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 100, timeout: 60000 });
    const end = await page.evaluate(() => ({ code: vgashow.figures().exitCode, lines: vgashow.lines() }));
    assert.equal(end.code, 0, 'the exit code');
    assert.deepEqual(end.lines, nativeLines, 'the console lines');
    console.log(`ok: ${engine}: ${how} the show from 17:20 plays silently to its end on the same timeline`);
  });
  await page.close();
}

// Failures said on the page: a start point it cannot play, at once; a data
// file the server lacks, with the program's words; a fetch that fails, with
// the file and the cause, after which the page starts when it can.
async function checkFailures(context) {
  const { engine, base } = context;
  const page = await newPage(context, { expectMissing: true });
  const status = () => page.evaluate(() => document.getElementById('status').textContent);
  await attempt(context, 'a bad start point', async () => {
    for (const [from, words] of [['3:99', "bad start point '3:99'"], ['20', 'never reaches row 0 of position 20']]) {
      await page.goto(`${base}show/?from=${from}`, { waitUntil: 'load' });
      assert.match(await status(), new RegExp(words.replace(/[()]/g, '\\$&')), `?from=${from} at once`);
      await page.keyboard.press('Enter');
      assert.deepEqual(await page.evaluate(() => vgashow.lines()), [], `?from=${from}: no start-up lines`);
    }
    console.log(`ok: ${engine}: a bad or unreachable start point is answered at once`);
  });
  await attempt(context, 'reduced motion', async () => {
    // The system's wish as the page reads it, the same way in both engines.
    const motionPage = await newPage(context);
    await motionPage.evaluateOnNewDocument(() => {
      const real = globalThis.matchMedia.bind(globalThis);
      globalThis.matchMedia = (query) => (/prefers-reduced-motion: *reduce/.test(query)
        ? { matches: true, media: query, addEventListener() {}, removeEventListener() {} } : real(query));
    });
    await motionPage.goto(`${base}show/?from=17:20`, { waitUntil: 'load' });
    const asked = await motionPage.evaluate(() => ({ question: !document.getElementById('motion').hidden,
      button: document.getElementById('start-button').textContent }));
    assert.ok(asked.question && /anyway/.test(asked.button), 'the question before the start');
    await motionPage.evaluate(() => document.activeElement.blur());
    await motionPage.keyboard.press('Enter');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(await motionPage.evaluate(() => vgashow.lines()), [], 'Enter alone does not answer it');
    await motionPage.close();
    console.log(`ok: ${engine}: with reduced motion the page asks first ("${asked.button}")`);
  });
  await attempt(context, 'a missing soitanto.dat', async () => {
    await page.goto(`${base}broken/`, { waitUntil: 'load' });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 100, timeout: 30000 });
    const text = await status();
    assert.match(text, /soitanto\.dat could not be fetched: the server answered 404/, 'names the file and the cause');
    assert.match(text, /vgashow: soitanto\.dat: no such file in \S+ \(exit code 1\)/, `the program's words in "${text}"`);
    assert.equal(await page.evaluate(() => document.getElementById('again').hidden), false, '"Play again" offered');
    console.log(`ok: ${engine}: a missing data file: "${text}"`);
  });
  await attempt(context, 'a failed fetch', async () => {
    context.state.flaky = true;
    await page.goto(`${base}flaky/?from=17:20`, { waitUntil: 'load' });
    await page.click('#start-button');
    await page.waitForFunction(() => /src\.dat could not be fetched/.test(document.getElementById('status').textContent),
      { polling: 100, timeout: 30000 });
    const text = await status();
    assert.equal(await page.evaluate(() => document.getElementById('start').hidden), false, 'the start offered again');
    context.state.flaky = false;
    await page.click('#start-button');
    await page.waitForFunction(() => vgashow.mode() !== 'text', { polling: 100, timeout: 30000 });
    console.log(`ok: ${engine}: a failed fetch: "${text}"; the page started once the file could be had`);
  });
  await page.close();
}

// At each size nothing scrolls and the picture is a whole-number scale of
// its pixels where one fits; after the first visit the page plays with
// its server gone.
async function checkSizesAndOffline(context) {
  const { engine, base } = context;
  const page = await newPage(context);
  const measure = () => page.evaluate(() => {
    const box = document.getElementById('screen').getBoundingClientRect();
    const canvas = document.getElementById('picture');
    const root = document.documentElement;
    return { scrolls: root.scrollWidth > innerWidth || root.scrollHeight > innerHeight,
      across: box.width * devicePixelRatio, pictureWidth: vgashow.mode() === 'text' ? 640 : canvas.width,
      room: [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio] };
  });
  await attempt(context, 'sizes', async () => {
    await page.goto(`${base}show/?from=10:1`, { waitUntil: 'load' });
    const report = [];
    for (const started of [false, true]) {
      if (started) {
        await page.click('#start-button');
        await page.waitForFunction(() => vgashow.mode() === '320x200', { polling: 100, timeout: 30000 });
      }
      for (const viewport of kViewports) {
        await page.setViewport({ width: viewport[0], height: viewport[1] });
        await new Promise((resolve) => setTimeout(resolve, 200));
        const seen = await measure();
        const what = `${viewport.join('x')}, ${started ? 'the 320x200 picture' : 'text mode'}`;
        assert.equal(seen.scrolls, false, `${what}: scroll bars`);
        if (seen.across >= seen.pictureWidth) {
          assert.equal(Math.round(seen.across) % seen.pictureWidth, 0, `${what}: a whole-number scale (${seen.across} px)`);
        }
        report.push(`${what}: ${Math.round(seen.across)} px`);
      }
    }
    console.log(`ok: ${engine}: no scroll bars, sharp scales: ${report.join('; ')}`);
  });
  await attempt(context, 'offline after the first visit', async () => {
    await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null,
      { polling: 100, timeout: 30000 });
    context.state.offline = true;
    try {
      await page.goto(`${base}show/?from=17:20`, { waitUntil: 'load' });
      await page.click('#start-button');
      await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 100, timeout: 60000 });
      assert.equal(await page.evaluate(() => vgashow.figures().exitCode), 0, 'the show ends with exit code 0');
    } finally {
      context.state.offline = false;
    }
    console.log(`ok: ${engine}: with the server gone the page plays from its cache, from a sub-folder`);
  });
  await page.close();
}

// A PulseAudio server of the test's own with one null sink, reached through
// a socket in `folder`, so that runs side by side never meet. A null sink
// left idle runs at 2 s of latency and wakes that seldom, so a new stream
// takes up to 2 s to start; a stream of silence holds it at 10 ms for the
// whole run, as a sound card's is held by the desktop's own sounds.
async function startSoundServer(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const socket = path.join(folder, 'native');
  const env = { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder, XDG_CONFIG_HOME: folder,
    PULSE_RUNTIME_PATH: path.join(folder, 'run'), PULSE_STATE_PATH: path.join(folder, 'state') };
  delete env.PULSE_SERVER;
  const daemon = childProcess.spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '-L', 'module-null-sink sink_name=page_test rate=44100',
    '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`], { env, stdio: 'ignore' });
  const server = `unix:${socket}`;
  const stop = (...children) => { for (const child of children) if (child && child.exitCode === null) child.kill(); };
  for (let n = 0; n < 100 && !fs.existsSync(socket); ++n) await new Promise((resolve) => setTimeout(resolve, 100));
  if (!fs.existsSync(socket)) {
    stop(daemon);
    throw new Error('the test\'s PulseAudio server did not start');
  }
  const hold = childProcess.spawn('pacat', ['--playback', '--raw', '--format=s16le', '--rate=44100', '--channels=2',
    '--latency-msec=10', '--client-name=page-test-hold', '/dev/zero'], { env: { ...env, PULSE_SERVER: server }, stdio: 'ignore' });
  const inputs = () => run('pactl', ['--server', server, 'list', 'sink-inputs'])
    .split(/^Sink Input #/m).filter((entry) => /application\.name/.test(entry));
  // The browser starts only once the sink is held, never against an idle one.
  for (let n = 0; n < 100 && !inputs().some((entry) => /page-test-hold/.test(entry)); ++n) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (!inputs().some((entry) => /page-test-hold/.test(entry))) {
    stop(hold, daemon);
    throw new Error('the stream of silence did not reach the test\'s PulseAudio server');
  }
  // The streams playing into the sink, bar the one of silence.
  const streams = () => inputs().filter((entry) => !/page-test-hold/.test(entry)).length;
  return { server, streams, stop: () => stop(hold, daemon) };
}

// The page in a browser that plays to the test's sound server, from 9:0:
// the sound goes to the server (not the silent output), the heard music
// keeps time with the page's clock, the live row starts after the page's
// skip to 9:0 are the native player's, and after a pause with K the picture
// at 10:1 (the scene change at 10:0 comes between) is the renderer's shot.
// Then the controls: Media Session, mute and volume, full screen.
async function checkWithSound(context) {
  const { engine, base, shotDir, helpers } = context;
  const page = await newPage(context);
  // The Media Session's action handlers, kept where the test can call them
  // as the system's media keys would.
  await page.evaluateOnNewDocument(() => {
    globalThis.mediaActions = {};
    const session = navigator.mediaSession;
    if (session) {
      const real = session.setActionHandler.bind(session);
      session.setActionHandler = (action, handler) => {
        globalThis.mediaActions[action] = handler;
        real(action, handler);
      };
    }
    globalThis.fullscreenRequests = 0;
    const request = Element.prototype.requestFullscreen;
    Element.prototype.requestFullscreen = function requestFullscreen(...args) {
      ++globalThis.fullscreenRequests;
      return request.apply(this, args);
    };
  });
  await page.goto(`${base}show/?from=9:0`, { waitUntil: 'load' });
  await page.click('#start-button');
  await page.waitForFunction(() => vgashow.mode() !== 'text', { polling: 50, timeout: 30000 });
  await attempt(context, 'the music plays to the sound server in time', async () => {
    // The first picture from a start point comes at the turn, which can be
    // before the output has sent out the play's first frame: the clock is
    // read from the first frame heard.
    await page.waitForFunction(() => vgashowPlayer.heard().seconds > 0, { polling: 10, timeout: 5000 });
    const first = await page.evaluate(() => ({ sound: vgashow.sound(), status: document.getElementById('status').textContent,
      seconds: vgashowPlayer.heard().seconds, at: performance.now() }));
    assert.equal(first.sound, 'playing', `the sound state (status "${first.status}")`);
    assert.ok(context.sound.streams() >= 1, 'a stream of the browser plays into the sound server');
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const later = await page.evaluate(() => ({ seconds: vgashowPlayer.heard().seconds, at: performance.now() }));
    const rate = (later.seconds - first.seconds) / ((later.at - first.at) / 1000);
    assert.ok(Math.abs(rate - 1) < 0.05, `the heard music moves at ${rate.toFixed(3)} s a second of the page's clock`);
    console.log(`ok: ${engine}: the page from 9:0 plays to the sound server; heard music at ${rate.toFixed(3)} s/s`);
  });
  await attempt(context, 'pause and resume with K, then the picture at 10:1', async () => {
    await page.waitForFunction(heardAfter, { polling: 2, timeout: 30000 }, 9, 30);
    await page.keyboard.press('k');
    const paused = await page.evaluate(() => [vgashow.position(), vgashow.row(), vgashow.sound()]);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const still = await page.evaluate(() => [vgashow.position(), vgashow.row()]);
    assert.equal(paused[2], 'paused', 'the sound state while paused');
    assert.deepEqual(still, paused.slice(0, 2), 'the heard row holds during the pause');
    await page.keyboard.press('k');
    await page.waitForFunction(heardAfter, { polling: 2, timeout: 30000 }, 10, 1);
    const seen = await grabCanvas(page);
    sameAsShot(seen, readIndexedPng(path.join(shotDir, 'shot-10-1.png')), `the picture at 10:1 (taken at ${seen.heard.join(':')})`);
    console.log(`ok: ${engine}: K paused at ${paused[0]}:${paused[1]} and the picture at 10:1 is the renderer's shot`);
  });
  await attempt(context, 'the row starts of a play from 9:0', async () => {
    const live = await page.evaluate(() => vgashow.rowStarts());
    const frames = live[live.length - 3] + 1;
    sameStarts(live, nativeRowStarts(helpers.rowStarts, path.join(site, 'soitanto.dat'), frames), 'the play from 9:0');
    console.log(`ok: ${engine}: the ${live.length / 3} row starts of the play from 9:0 are the native player's`);
  });
  await checkControls(context, page);
  await page.close();
}

// A sound output that starts 1.7 s after the click, as a sound server's
// idle sink makes it (later than the start-up lines, within a second of the
// show asking for sound): the show plays with its sound, not silently.
async function checkLateSound(context) {
  const { engine, base } = context;
  const page = await newPage(context);
  await holdSoundOutput(page, 1700);
  await attempt(context, 'a sound output that starts 1.7 s after the click', async () => {
    await page.goto(`${base}show/?from=17:20`, { waitUntil: 'load' });
    await page.click('#start-button');
    await page.waitForFunction(() => vgashow.mode() !== 'text', { polling: 50, timeout: 30000 });
    const seen = await page.evaluate(() => ({ sound: vgashow.sound(), status: document.getElementById('status').textContent }));
    assert.equal(seen.sound, 'playing', `the sound state (status "${seen.status}")`);
    console.log(`ok: ${engine}: a sound output that starts 1.7 s after the click plays the show with its sound`);
  });
  await page.close();
}

// A sound output that stops mid-show: the context says it runs, but its time
// stands still from 16:10 on. Within about a second the music goes on
// silently from the frame heard last and the status says so; the show plays
// on to its end, and its row starts, before the stop and after it, are the
// native player's.
async function checkStalledOutput(context) {
  const { engine, base, helpers } = context;
  const page = await newPage(context);
  await attempt(context, 'a sound output that stops mid-show', async () => {
    await page.goto(`${base}show/?from=16:0`, { waitUntil: 'load' });
    await page.click('#start-button');
    await page.waitForFunction(heardAfter, { polling: 2, timeout: 30000 }, 16, 10);
    const before = await page.evaluate(() => {
      const { context: audioContext } = vgashowPage.audio;
      // Made here rather than asked of the context: in Gecko asking for
      // the output timestamp is what hung the page (docs/quality.md).
      const time = audioContext.currentTime;
      const stamp = { contextTime: time, performanceTime: performance.now() };
      Object.defineProperty(audioContext, 'currentTime', { get: () => time });
      audioContext.getOutputTimestamp = () => stamp;
      globalThis.stoppedAt = performance.now();
      return { sound: vgashow.sound(), heard: [vgashow.position(), vgashow.row()] };
    });
    assert.equal(before.sound, 'playing', 'the sound plays before it stops');
    await page.waitForFunction(() => /no sound output/.test(document.getElementById('status').textContent),
      { polling: 10, timeout: 10000 });
    const silent = await page.evaluate(() => ({ afterMs: performance.now() - globalThis.stoppedAt, sound: vgashow.sound(),
      status: document.getElementById('status').textContent, heard: [vgashow.position(), vgashow.row()] }));
    assert.equal(silent.status, 'no sound output: the music plays silently', 'the status');
    assert.equal(silent.sound, 'silent', 'the sound state');
    assert.ok(silent.afterMs < 2500, `silent ${Math.round(silent.afterMs)} ms after the output stopped`);
    await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 100, timeout: 60000 });
    const end = await page.evaluate(() => ({ exitCode: vgashow.figures().exitCode, starts: vgashow.rowStarts(),
      status: document.getElementById('status').textContent }));
    assert.equal(end.exitCode, 0, `the show ends with exit code 0 ("${end.status}")`);
    const last = end.starts[end.starts.length - 2];
    assert.ok(last >= 17, `the rows went on to position ${last}`);
    const frames = end.starts[end.starts.length - 3] + 1;
    sameStarts(end.starts, nativeRowStarts(helpers.rowStarts, path.join(site, 'soitanto.dat'), frames),
      'the play from 16:0, its output stopped at 16:10');
    console.log(`ok: ${engine}: a sound output that stopped at ${before.heard.join(':')} went silent `
      + `${Math.round(silent.afterMs)} ms later (at ${silent.heard.join(':')}) and the show played on to its end`);
  });
  await page.close();
}

// The level of the music before and after the page's gain, over `reads`
// reads 30 ms apart: the sums of each read's root mean square.
function readLevels(page, reads) {
  return page.evaluate(async (count) => {
    const { context: audioContext, node, gain } = vgashowPage.audio;
    const before = new AnalyserNode(audioContext, { fftSize: 2048 });
    const after = new AnalyserNode(audioContext, { fftSize: 2048 });
    node.connect(before);
    gain.connect(after);
    const samples = new Float32Array(2048);
    // The two are read one after the other, so a read may fall between
    // their updates: a level over the whole window barely notices.
    const level = (analyser) => {
      analyser.getFloatTimeDomainData(samples);
      return Math.sqrt(samples.reduce((sum, value) => sum + value * value, 0) / samples.length);
    };
    const levels = { before: 0, after: 0 };
    for (let n = 0; n < count; ++n) {
      await new Promise((resolve) => setTimeout(resolve, 30));
      levels.before += level(before);
      levels.after += level(after);
    }
    node.disconnect(before);
    gain.disconnect(after);
    return levels;
  }, reads);
}

// The player's controls on a page whose show plays with sound: M mutes (the
// sound silent, the music's clock and the picture going on) and the volume
// sets the gain; the Media Session has the show's metadata and its pause and
// play actions pause and resume the show; F asks for full screen and, where
// the engine grants it, the picture fills it at a whole-number scale and F
// leaves it.
async function checkControls(context, page) {
  const { engine } = context;
  const state = () => page.evaluate(() => ({ position: vgashow.position(), row: vgashow.row(), paints: vgashow.figures().paints,
    sound: vgashow.sound(), muted: document.getElementById('mute').getAttribute('aria-pressed') }));
  const rowsOf = (seen) => seen.position * 64 + seen.row;
  await attempt(context, 'mute and volume', async () => {
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('m');
    const muted = await state();
    const silent = await readLevels(page, 10);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const later = await state();
    assert.equal(muted.muted, 'true', 'the mute button pressed');
    assert.ok(silent.before > 0 && silent.after === 0, `muted, the music plays on unheard (levels ${JSON.stringify(silent)})`);
    assert.ok(rowsOf(later) > rowsOf(muted) && later.sound === 'playing',
      `the music's clock goes on while muted (${muted.position}:${muted.row}, a second later ${later.position}:${later.row})`);
    await page.keyboard.press('m');
    await page.$eval('#volume', (input) => {
      input.value = '40';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const levels = await readLevels(page, 20);
    const ratio = levels.after / levels.before;
    assert.equal((await state()).muted, 'false', 'M again unmutes');
    assert.ok(Math.abs(ratio - 0.4) < 0.06, `the volume at 40 sets the level to ${ratio.toFixed(3)} of the music's`);
    await page.$eval('#volume', (input) => {
      input.value = '100';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    console.log(`ok: ${engine}: M mutes while the show goes on; the volume at 40 gives ${ratio.toFixed(3)} of the level`);
  });
  await attempt(context, 'the Media Session', async () => {
    const session = await page.evaluate(() => ({ title: navigator.mediaSession?.metadata?.title,
      actions: Object.keys(globalThis.mediaActions), state: navigator.mediaSession?.playbackState }));
    assert.equal(session.title, 'vgashow', 'the metadata\'s title');
    assert.deepEqual(['pause', 'play'].filter((action) => !session.actions.includes(action)), [], 'pause and play handled');
    assert.equal(session.state, 'playing', 'the playback state during the show');
    await page.evaluate(() => globalThis.mediaActions.pause({ action: 'pause' }));
    const paused = await state();
    await new Promise((resolve) => setTimeout(resolve, 800));
    const still = await state();
    assert.equal(paused.sound, 'paused', 'the media key\'s pause pauses the show');
    assert.equal(rowsOf(still), rowsOf(paused), 'the heard row holds');
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'paused', 'the playback state paused');
    await page.evaluate(() => globalThis.mediaActions.play({ action: 'play' }));
    await page.waitForFunction((rows) => vgashow.sound() === 'playing' && vgashow.position() * 64 + vgashow.row() > rows,
      { polling: 50, timeout: 5000 }, rowsOf(paused));
    console.log(`ok: ${engine}: the Media Session names the show, and its pause and play actions paused and resumed it`);
  });
  await attempt(context, 'full screen', async () => {
    await page.keyboard.press('f');
    const entered = await page.waitForFunction(() => document.fullscreenElement !== null, { polling: 50, timeout: 3000 })
      .then(() => true, () => false);
    // The element is set before the change event fires, an animation frame
    // later: the page's answer to the change is read once it has come, or
    // once the wait for it ran out (the check below then says what is wrong).
    if (entered) {
      await page.waitForFunction(() => document.getElementById('fullscreen').textContent !== 'Full screen',
        { polling: 50, timeout: 3000 }).catch(() => {});
    }
    const seen = await page.evaluate(() => ({ requests: globalThis.fullscreenRequests,
      button: document.getElementById('fullscreen').textContent,
      across: document.getElementById('screen').getBoundingClientRect().width * devicePixelRatio,
      room: [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio],
      pictureWidth: document.getElementById('picture').width, status: document.getElementById('status').textContent }));
    assert.equal(seen.requests, 1, 'F asks for full screen once');
    if (!entered) {
      assert.equal(seen.button, 'Full screen', 'a refused request leaves the button as it was');
      console.log(`note: ${engine}: headless, the engine did not grant full screen; the request was made and the page stayed as it was`);
      return;
    }
    assert.equal(seen.button, 'Leave full screen', 'the button in full screen');
    const fits = seen.across >= seen.pictureWidth;
    if (fits) assert.equal(Math.round(seen.across) % seen.pictureWidth, 0, `a whole-number scale in full screen (${seen.across} px)`);
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null
      && document.getElementById('fullscreen').textContent === 'Full screen', { polling: 50, timeout: 3000 });
    console.log(`ok: ${engine}: F went to full screen (${seen.room.join('x')}, the picture ${Math.round(seen.across)} px across) and F left it`);
  });
}

// The worklet's processor from the page's own script, made in a global
// scope like the worklet's, its messages collected.
function makeProcessor() {
  const scope = { WebAssembly, Math, Date, Int32Array, Float32Array, Uint8Array, console };
  scope.globalThis = scope;
  const posted = [];
  let Processor = null;
  scope.AudioWorkletProcessor = class {
    constructor() { this.port = { postMessage: (message) => posted.push(message), onmessage: null }; }
  };
  scope.registerProcessor = (name, type) => { Processor = type; };
  scope.currentFrame = 0;
  vm.createContext(scope);
  vm.runInContext(fs.readFileSync(path.join(site, 'vgashow-player.js'), 'utf8'), scope, { filename: 'vgashow-player.js' });
  const wasm = new Uint8Array(fs.readFileSync(path.join(site, 'vgashow-player.wasm'))).buffer;
  const processor = new Processor({ processorOptions: { wasm } });
  const left = new Float32Array(128);
  const right = new Float32Array(128);
  return {
    posted,
    send: (message) => processor.receive(message),
    // One call of the audio thread: the 128 frames it put out.
    quantum() {
      left.fill(NaN);
      processor.process([], [[left, right]]);
      scope.currentFrame += 128;
      return [left.slice(), right.slice()];
    },
  };
}

// A play the silent output takes over mid-show: the processor told to play
// from a frame renders up to it unheard and then puts out, from that frame
// on, the very samples and row starts of the play from its start. Frames
// inside a block and on a block's edge.
function checkPlayFromFrame() {
  const module = new Uint8Array(fs.readFileSync(path.join(site, 'soitanto.dat')));
  const kFrames = 44100 * 3;
  const whole = makeProcessor();
  whole.send({ type: 'load', bytes: module.slice().buffer });
  whole.send({ type: 'play', handle: 0 });
  const left = [];
  const right = [];
  for (let done = 0; done < 2 * kFrames + 5000; done += 128) {
    const [l, r] = whole.quantum();
    left.push(...l);
    right.push(...r);
  }
  const startsOf = (posted, below) => posted.filter((m) => m.type === 'block' || m.type === 'skipped')
    .flatMap((m) => Array.from(m.starts)).reduce((kept, word, n, words) => {
      if (n % 3 === 0 && word < below && !kept.some((_, k) => k % 3 === 0 && kept[k] === word)) kept.push(word, words[n + 1], words[n + 2]);
      return kept;
    }, []);
  for (const from of [kFrames + 517, 2 * kFrames - (2 * kFrames) % 1024]) {
    const taken = makeProcessor();
    taken.send({ type: 'load', bytes: module.slice().buffer });
    taken.send({ type: 'play', handle: 0, from: { frame: from } });
    for (let calls = 0; !taken.posted.some((m) => m.type === 'skipped') && calls < 100000; ++calls) taken.quantum();
    const skipped = taken.posted.find((m) => m.type === 'skipped');
    assert.ok(skipped, `a play from frame ${from} gets there`);
    assert.equal(skipped.frame, from, 'the frame it got to');
    taken.send({ type: 'go' });
    const kCompared = 4096;
    assert.ok(left.slice(from, from + kCompared).some((value) => value !== 0), `the music sounds at frame ${from}`);
    for (let done = 0; done < kCompared; done += 128) {
      const [l, r] = taken.quantum();
      for (let n = 0; n < 128; ++n) {
        assert.ok(l[n] === left[from + done + n] && r[n] === right[from + done + n],
          `a play from frame ${from}: frame ${from + done + n} is the whole play's`);
      }
    }
    const below = from + kCompared;
    assert.deepEqual(startsOf(taken.posted, below), startsOf(whole.posted, below), `a play from frame ${from}: its row starts`);
  }
  console.log('ok: a play from a frame puts out the whole play\'s samples and row starts from that frame');
}

async function main() {
  checkPlayFromFrame();
  const helpers = buildNativeHelpers();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vgashow-web-test-'));
  const shotDir = path.join(work, 'shots');
  fs.mkdirSync(shotDir);
  const rendered = run(helpers.render, ['--data', site, '--quiet', '--shot-dir', shotDir,
    '--shot', kShots.concat(kFromShots).map(([p, r]) => `${p}:${r}`).join(',')]);
  const nativeLines = rendered.replace(/\n$/, '').split('\n');
  const delayModule = path.join(work, 'delays.s3m');
  run(helpers.rowStarts, ['--write-delay-module', delayModule]);
  const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

  const state = { flaky: false, offline: false };
  const server = await serve(work, state);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const failures = [];
  const consoleErrors = [];
  const allFigures = {};
  try {
    for (const engine of kEngines) {
      const context = { engine, base, shotDir, nativeLines, helpers, delayModule, axeSource, state, failures, consoleErrors };
      if (kRuns.includes('silent')) {
        const { browser, profile } = await launch(engine, engine === 'firefox' ? `unix:${path.join(work, 'no-sound-server')}` : '');
        context.browser = browser;
        const engineStart = Date.now();
        try {
          const whole = await checkWholeShow(context);
          await checkStartPoints(context);
          await checkNoSound(context);
          await checkFailures(context);
          await checkSizesAndOffline(context);
          allFigures[engine] = pageFigures(whole, Date.now() - engineStart);
        } catch (error) {
          failures.push(`${engine}: ${error.stack || error.message}`);
        } finally {
          await browser.close();
          fs.rmSync(profile, { recursive: true, force: true });
        }
      }
      if (!kRuns.includes('sound')) continue;
      // Once more with a sound server to play to.
      const failure = await soundRun(context, engine, path.join(work, `pulse-${engine}`));
      if (failure) failures.push(failure);
    }
    if (consoleErrors.length) failures.push(`errors in the browser's console: ${consoleErrors.join(' | ')}`);
    else console.log('ok: no error in the browser\'s console');

    const sizes = {};
    for (const name of fs.readdirSync(site)) sizes[name] = fs.statSync(path.join(site, name)).size;
    const sum = (test) => Object.entries(sizes).filter(([name]) => test(name)).reduce((total, [, size]) => total + size, 0);
    console.log('figures:', JSON.stringify({
      download_bytes: { wasm: sum((n) => n.endsWith('.wasm')), js: sum((n) => n.endsWith('.js')),
        data: sum((n) => n.endsWith('.dat')), page: sum((n) => /\.(html|css|svg|webmanifest)$/.test(n)) },
      engines: allFigures,
    }));
  } finally {
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (failures.length) {
    for (const failure of failures) console.error(`FAILED: ${failure}`);
    process.exit(1);
  }
  console.log('page_test: all passed');
}

// The sound checks in a browser of its own against a sound server of its
// own; what failed, or nothing.
async function soundRun(context, engine, serverFolder) {
  const sound = await startSoundServer(serverFolder);
  try {
    const withSound = await launch(engine, sound.server);
    // The run's failures and console errors, gathered apart and returned.
    const soundContext = { ...context, browser: withSound.browser, sound, engine: `${engine} with sound`,
      failures: [], consoleErrors: [] };
    try {
      await checkWithSound(soundContext);
      await checkLateSound(soundContext);
      await checkStalledOutput(soundContext);
    } finally {
      await withSound.browser.close();
      fs.rmSync(withSound.profile, { recursive: true, force: true });
    }
    return soundContext.failures.concat(soundContext.consoleErrors.map((line) => `console: ${line}`)).join('\n');
  } catch (error) {
    return `${engine} with sound: ${error.stack || error.message}`;
  } finally {
    sound.stop();
  }
}

function pageFigures(whole, engineMs) {
  const { figures, duringShow, showSeconds } = whole;
  return {
    sound: whole.sound,
    engine_seconds: Math.round(engineMs / 100) / 10,
    click_to_first_picture_ms: Math.round(figures.firstPictureAt - figures.startedAt),
    show_seconds: Math.round(showSeconds * 10) / 10,
    cpu_seconds_per_show_second: whole.processCount
      ? { renderer: whole.rendererCpu / showSeconds, audio: whole.audioCpu / showSeconds, processes: whole.processCount } : null,
    audio: { output_latency_ms: figures.outputLatency * 1000, base_latency_ms: figures.baseLatency * 1000,
      heard_behind_rendered_ms: duringShow.heardBehindRenderedMs, sample_rate: figures.sampleRate },
    paints: { count: figures.paints, mean_delay_ms: figures.paintDelaySumMs / Math.max(1, figures.paints),
      max_delay_ms: figures.maxPaintDelayMs, delay_counted_in_ms: duringShow.paintDelayMs },
    wakes: { count: figures.wakes, over_1ms_late: figures.lateWakes, max_late_ms: figures.maxWakeLateMs },
  };
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
