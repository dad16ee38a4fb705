// CPU time of processes from /proc, shared by the figure scripts that set
// the page's cost against the window's: both count the same way, user and
// system time of every thread of every process, in seconds.
'use strict';

const fs = require('node:fs');

const kClockTicks = 100;

// utime and stime, fields 14 and 15 of a stat line, counted after the
// command name, which may hold spaces and parentheses.
function statSeconds(text) {
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / kClockTicks;
}

// Seconds of CPU of a process and all its threads, or null once it is gone.
function cpuSeconds(pid) {
  try {
    return statSeconds(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return null;
  }
}

// Seconds of CPU of each thread of a process, by "tid name".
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
      threads[`${task} ${name}`] = statSeconds(stat);
    } catch {
      // A thread that ended in between.
    }
  }
  return threads;
}

// Every process below `rootPid` and itself, each as { pid, kind }, its kind
// from `kindOf(commandLine)`.
function processTree(rootPid, kindOf) {
  const found = [];
  const visit = (pid) => {
    let commandLine = '';
    try {
      commandLine = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      return;
    }
    found.push({ pid, kind: kindOf(commandLine) });
    // A process's children are listed under the thread that forked them.
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      let listed = [];
      try {
        listed = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)
          .map(Number);
      } catch {
        listed = [];
      }
      listed.forEach(visit);
    }
  };
  visit(rootPid);
  return found;
}

// The servers that show and sound a program, from VGASHOW_CPU_SERVERS
// ("NAME=PID,NAME=PID"): counted beside the program's own processes.
function serverProcesses() {
  const text = process.env.VGASHOW_CPU_SERVERS || '';
  return text.split(',').filter(Boolean).map((entry) => {
    const [kind, pid] = entry.split('=');
    return { pid: Number(pid), kind };
  }).filter(({ pid }) => Number.isInteger(pid) && pid > 0);
}

// A snapshot of processes' CPU, whole and by thread, to set against a later one.
function snapshot(processes) {
  return processes.map(({ pid }) => ({ total: cpuSeconds(pid), threads: threadSeconds(pid) }));
}

// The lines of a figure: the whole over the seconds, by kind of process,
// and the busiest threads; "%CPU%" in the title becomes the whole.
function report(title, processes, before, after, seconds) {
  const byKind = {};
  let total = 0;
  processes.forEach(({ kind }, n) => {
    if (before[n].total === null || after[n].total === null) return;
    const used = after[n].total - before[n].total;
    byKind[kind] = (byKind[kind] || 0) + used;
    total += used;
  });
  const lines = [`${title.replace('%CPU%', (total / seconds).toFixed(4))}`];
  for (const [kind, used] of Object.entries(byKind).sort((a, b) => b[1] - a[1])) {
    lines.push(`  ${kind}: ${(used / seconds).toFixed(4)} s/s`);
  }
  const byThread = {};
  processes.forEach(({ kind }, n) => {
    for (const [key, used] of Object.entries(after[n].threads)) {
      const name = `${kind}: ${key.replace(/^\d+ /, '')}`;
      byThread[name] = (byThread[name] || 0) + used - (before[n].threads[key] || 0);
    }
  });
  lines.push('  busiest threads:');
  for (const [name, used] of Object.entries(byThread).sort((a, b) => b[1] - a[1]).slice(0, 8)) {
    lines.push(`    ${name}: ${(used / seconds).toFixed(4)} s/s`);
  }
  return lines.join('\n');
}

module.exports = { cpuSeconds, threadSeconds, processTree, serverProcesses, snapshot, report };
