// The page's CPU over a whole show in headless Chromium: every process of
// the browser (the browser itself, its renderer, GPU, audio and utility
// processes) summed, user and system time from /proc, from the first
// picture to the end of the show, over the show's seconds. The picture is
// held at WIDTHxHEIGHT CSS pixels (device pixels too: the scale factor is
// 1) whatever the page's own layout would choose, so that the figure is set
// against the window's at the same size (measure/window_cpu.js, counted the
// same way). VGASHOW_CPU_SERVERS="NAME=PID,..." adds servers to the count:
// the sound server the browser plays to (PULSE_SERVER), as the window's
// figure counts the one it plays to. scripts/measure-cpu.sh runs both.
//
//   node measure/page_cpu.js SITE_URL [WIDTHxHEIGHT [SECONDS]]
//   (default 1280x960; SECONDS ends the count that long after the first
//   picture, for a quick look, instead of at the show's end)
//
// measure/page_floor.html is the floor: a bare canvas drawn the same way.
//
// Needs puppeteer-core (npm ci in tests/web) and Chromium; CHROMIUM names
// another binary. Prints "page cpu X s per s of show (...):", the share of
// each kind of process and the busiest threads.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { processTree, serverProcesses, snapshot, report } = require('./process_cpu.js');

const puppeteer = require(require.resolve('puppeteer-core', { paths: [path.join(__dirname, '..', 'tests', 'web')] }));

// A Chromium process's kind, from its command line.
function chromiumKind(commandLine) {
  const kind = /--type=([a-z-]+)/.exec(commandLine);
  const service = /--utility-sub-type=([A-Za-z.]+)/.exec(commandLine);
  if (!kind) return 'browser';
  return service ? `${kind[1]} ${service[1]}` : kind[1];
}

async function main() {
  const [address, sizeText = '1280x960', spanText] = process.argv.slice(2);
  const size = /^(\d+)x(\d+)$/.exec(sizeText);
  if (!address || !size) {
    console.error('usage: node measure/page_cpu.js SITE_URL [WIDTHxHEIGHT [SECONDS]]');
    process.exit(2);
  }
  const [width, height] = [Number(size[1]), Number(size[2])];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vgashow-page-cpu-'));
  // --disable-gpu: this machine has no GPU, and the compositor then draws
  // in software as the window's software presenter and its X server do.
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--autoplay-policy=no-user-gesture-required', `--window-size=${width + 200},${height + 400}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: 'new', args, ignoreDefaultArgs: ['--headless'] });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: width + 200, height: height + 400, deviceScaleFactor: 1 });
    await page.goto(address, { waitUntil: 'load' });
    await page.addStyleTag({ content: `#picture { width: ${width}px !important; height: ${height}px !important; }` });
    if (await page.$('#start')) await page.click('#start');
    else await page.keyboard.press('Enter');
    await page.waitForFunction(() => vgashow.figures().firstPictureAt !== null, { timeout: 60000 });
    const drawn = await page.evaluate(() => {
      const box = document.getElementById('picture').getBoundingClientRect();
      return `${Math.round(box.width)}x${Math.round(box.height)}`;
    });
    const processes = [...processTree(browser.process().pid, chromiumKind), ...serverProcesses()];
    const paintsBefore = await page.evaluate(() => vgashow.figures().paints);
    const before = snapshot(processes);
    const startedAt = Date.now();
    if (spanText) await new Promise((resolve) => setTimeout(resolve, Number(spanText) * 1000));
    else await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 500, timeout: 300000 });
    const seconds = (Date.now() - startedAt) / 1000;
    const after = snapshot(processes);
    const paints = (await page.evaluate(() => vgashow.figures().paints)) - paintsBefore;
    console.log(report(`page cpu %CPU% s per s of show (${processes.length} processes, ${seconds.toFixed(1)} s, `
      + `the picture drawn at ${drawn}, ${(paints / seconds).toFixed(1)} paints a second):`,
    processes, before, after, seconds));
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
