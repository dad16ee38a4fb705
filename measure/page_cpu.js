// The page's CPU over a whole show in headless Chromium: every process of
// the browser (the browser itself, its renderer, GPU, audio and utility
// processes) summed, user and system time from /proc, from the first
// picture to the end of the show, over the show's seconds. The picture is
// held at WIDTHxHEIGHT CSS pixels (device pixels too: the scale factor is
// 1) whatever the page's own layout would choose, so that the figure is set
// against the window's at the same size.
//
//   node measure/page_cpu.js SITE_URL [WIDTHxHEIGHT [SECONDS]]
//   (default 1280x960; SECONDS ends the count that long after the first
//   picture, for a quick look, instead of at the show's end)
//
// Needs puppeteer-core (npm ci in tests/web) and Chromium; CHROMIUM names
// another binary. Prints "page cpu X s per s of show (N processes, S s):"
// and the share of each kind of process.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const puppeteer = require(require.resolve('puppeteer-core', { paths: [path.join(__dirname, '..', 'tests', 'web')] }));

const kClockTicks = 100;

// Every process below `rootPid` and itself, with its kind from its command line.
function processTree(rootPid) {
  const found = [];
  const visit = (pid) => {
    let commandLine = '';
    try {
      commandLine = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      return;
    }
    const kind = /--type=([a-z-]+)/.exec(commandLine);
    const service = /--utility-sub-type=([A-Za-z.]+)/.exec(commandLine);
    found.push({ pid, kind: kind ? (service ? `${kind[1]} ${service[1]}` : kind[1]) : 'browser' });
    // A thread's children are listed under it; the main thread's are enough
    // for Chromium, which forks from its main thread or its zygote's.
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      let listed = [];
      try {
        listed = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
      } catch {
        listed = [];
      }
      listed.forEach(visit);
    }
  };
  visit(rootPid);
  return found;
}

// Seconds of CPU of each thread of a process, by the thread's name.
function threadSeconds(pid) {
  const threads = {};
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return threads;
  }
  for (const task of tasks) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      threads[`${task} ${name}`] = (Number(fields[11]) + Number(fields[12])) / kClockTicks;
    } catch {
      // A thread that ended in between.
    }
  }
  return threads;
}

function cpuSeconds(pid) {
  try {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / kClockTicks;
  } catch {
    return null;
  }
}

async function main() {
  const [address, sizeText = '1280x960', spanText] = process.argv.slice(2);
  const size = /^(\d+)x(\d+)$/.exec(sizeText);
  if (!address || !size) {
    console.error('usage: node measure/page_cpu.js SITE_URL [WIDTHxHEIGHT]');
    process.exit(2);
  }
  const [width, height] = [Number(size[1]), Number(size[2])];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vgashow-page-cpu-'));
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
    const processes = processTree(browser.process().pid);
    const before = processes.map(({ pid }) => cpuSeconds(pid));
    const threadsBefore = processes.map(({ pid }) => threadSeconds(pid));
    const startedAt = Date.now();
    if (spanText) await new Promise((resolve) => setTimeout(resolve, Number(spanText) * 1000));
    else await page.waitForFunction(() => vgashow.figures().exitCode !== null, { polling: 500, timeout: 300000 });
    const seconds = (Date.now() - startedAt) / 1000;
    const after = processes.map(({ pid }) => cpuSeconds(pid));
    const threadsAfter = processes.map(({ pid }) => threadSeconds(pid));
    const byKind = {};
    let total = 0;
    processes.forEach(({ kind }, n) => {
      if (before[n] === null || after[n] === null) return;
      const used = after[n] - before[n];
      byKind[kind] = (byKind[kind] || 0) + used;
      total += used;
    });
    console.log(`page cpu ${(total / seconds).toFixed(4)} s per s of show (${processes.length} processes, `
      + `${seconds.toFixed(1)} s, the picture drawn at ${drawn}):`);
    for (const [kind, used] of Object.entries(byKind).sort((a, b) => b[1] - a[1])) {
      console.log(`  ${kind}: ${(used / seconds).toFixed(4)} s/s`);
    }
    // The busiest threads, by name (a thread's number dropped).
    const byThread = {};
    processes.forEach(({ kind }, n) => {
      for (const [key, used] of Object.entries(threadsAfter[n])) {
        const name = `${kind}: ${key.replace(/^\d+ /, '')}`;
        byThread[name] = (byThread[name] || 0) + used - (threadsBefore[n][key] || 0);
      }
    });
    console.log('  busiest threads:');
    for (const [name, used] of Object.entries(byThread).sort((a, b) => b[1] - a[1]).slice(0, 8)) {
      console.log(`    ${name}: ${(used / seconds).toFixed(4)} s/s`);
    }
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
