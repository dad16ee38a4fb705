// The window's CPU over a whole show, counted as measure/page_cpu.js counts
// the page's: user and system time from /proc of every thread of the
// program, from its first picture (the step log's first line, written at
// the mode set) to its end, over the show's seconds, with the servers that
// show and sound it (VGASHOW_CPU_SERVERS="NAME=PID,...": its X server,
// which copies each present to the screen, and its sound server) beside
// it, as the page's figure counts its browser's compositor and audio
// service. scripts/measure-cpu.sh runs both.
//
//   node measure/window_cpu.js VGASHOW DATA_DIR
//   (DISPLAY names the X server, whose screen size sets the window's:
//   1024x768 opens it at 640x480, 1920x1080 at 1280x960; PULSE_SERVER
//   the sound server)
//
// Prints "window cpu X s per s of show (...):", the share of each process
// and the busiest threads.
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { processTree, serverProcesses, snapshot, report } = require('./process_cpu.js');

const kPollMs = 100;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const [program, dataDir] = process.argv.slice(2);
  if (!program || !dataDir) {
    console.error('usage: node measure/window_cpu.js VGASHOW DATA_DIR');
    process.exit(2);
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vgashow-window-cpu-'));
  const log = path.join(work, 'steps.tsv');
  const child = childProcess.spawn(path.resolve(program), [], {
    cwd: dataDir, env: { ...process.env, VGASHOW_LOG: log }, stdio: ['ignore', 'ignore', 'inherit'] });
  let exitCode = null;
  const exited = new Promise((resolve) => child.on('exit', (code) => { exitCode = code; resolve(); }));
  try {
    const hasLine = () => { try { return fs.statSync(log).size > 0; } catch { return false; } };
    for (let waited = 0; !hasLine(); waited += 10) {
      if (exitCode !== null) throw new Error(`vgashow ended (exit code ${exitCode}) before its first picture`);
      if (waited > 60000) throw new Error('no first picture within a minute');
      await pause(10);
    }
    const processes = [...processTree(child.pid, () => 'vgashow'), ...serverProcesses()];
    const before = snapshot(processes);
    const startedAt = Date.now();
    // The program's last reading before it ends: /proc forgets it at once.
    let after = before;
    let endedAt = startedAt;
    while (exitCode === null) {
      const taken = snapshot(processes);
      if (taken.every(({ total }, n) => total !== null || before[n].total === null)) {
        after = taken;
        endedAt = Date.now();
      }
      await Promise.race([exited, pause(kPollMs)]);
    }
    const seconds = (endedAt - startedAt) / 1000;
    console.log(report(`window cpu %CPU% s per s of show (${processes.length} processes, ${seconds.toFixed(1)} s, `
      + `exit code ${exitCode}):`, processes, before, after, seconds));
  } finally {
    if (exitCode === null) child.kill();
    await exited;
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
