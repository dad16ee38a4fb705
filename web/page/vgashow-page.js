// The page around the show: it starts the show on a click or a key press
// (browsers let sound start only then), puts the four data files where the
// program reads them, paints the published pictures into the canvas, shows
// the console lines under the picture, and carries the music between the
// program and the AudioWorklet. `?from=P` or `?from=P:R` in the address
// starts the show where the music reaches row R of position P (the program
// computes everything before that unseen and unheard); the row of scenes
// under the picture starts the show again at a scene, and "Play again"
// after the end starts it again. window.vgashow offers what tests read: the
// heard position and row, the visible mode, the console lines, the row
// starts and a few figures.
'use strict';

(() => {
  const kRate = 44100;
  // The build puts the four names in, from their one definition in the code.
  const kDataFiles = '@VGASHOW_DATA_FILES@'.split(';');
  const canvas = document.getElementById('picture');
  const painter = canvas.getContext('2d', { alpha: false });
  const startButton = document.getElementById('start');
  const consoleBox = document.getElementById('console');
  const statusBox = document.getElementById('status');
  const scenesBox = document.getElementById('scenes');
  const againButton = document.getElementById('again');
  // Where each scene begins, [position, name]: the position at which its
  // first picture shows (the build writes in the show's own table).
  const kScenes = JSON.parse('@VGASHOW_SCENES@');

  const figures = { startedAt: null, firstPictureAt: null, endedAt: null, exitCode: null, lateWakes: 0, wakes: 0, maxWakeLateMs: 0,
    paints: 0, paintDelaySumMs: 0, maxPaintDelayMs: 0 };
  const lines = [];
  let mode = 'text';
  let frame = null;  // the newest published picture: { at, width, height }
  let painted = true;
  let holdingKeys = false;
  let stopRequested = false;
  let lastNote = '';

  // Where the browser offers it, the scheduler's delayed task: a chain of
  // timers set from timer callbacks is held back to 4 ms a step. Delays go
  // in whole milliseconds, rounded up: the browser's timers cut the
  // fraction off, and a wake before the deadline would only sleep again.
  function sleep(delayMs) {
    return new Promise((resolve) => {
      const delay = Math.max(0, Math.ceil(delayMs));
      if (globalThis.scheduler && typeof globalThis.scheduler.postTask === 'function') {
        globalThis.scheduler.postTask(resolve, { delay, priority: 'user-blocking' });
      } else {
        setTimeout(resolve, delay);
      }
    });
  }

  // The engines differ where the page cannot look: Gecko's output time
  // stamp is its current time less its output latency, given as of that
  // latency ago (so carried on to the present it would say the sound
  // rendered last is heard now); and what a page can time of its frames
  // (below) is not all of a frame's way to the screen, nor only that way
  // (the show's own tasks, which the scheduler runs first, can come before
  // the message that times the rendering). What remains is a figure for
  // each engine, from the page measured from outside with
  // scripts/measure-sync.sh, the screen and the sound recorded together:
  // the median offset of the scene changes there is taken up here.
  const kGecko = /\bGecko\/\d/.test(navigator.userAgent) && /\bFirefox\//.test(navigator.userAgent);
  const kRestOfTheWayMs = kGecko ? 7.5 : -6.7;

  // When a picture handed over now is on the screen. The next animation
  // frame's callback paints it; the browser then renders that frame (style,
  // layout, the canvas into its layer) and hands it to its compositor,
  // which puts it on the screen. The page times what it can see of that
  // road: the frames' period, from their own time stamps; for every frame,
  // how long it took from asking for it to its callback; and for every
  // painted frame, how long the browser took from the callback to the end of
  // that frame's rendering, which is when a message posted in the callback
  // is taken; all smoothed. Frames are asked for only when there is a
  // picture to paint: an animation frame costs a browser as much as a paint,
  // so an unchanged picture costs nothing. The wait for a frame is timed
  // rather than found from the frames' phase: Blink gives a frame asked for
  // just after its time at once.
  const frameTiming = {
    stamp: null,
    periodMs: 1000 / 60,
    renderMs: 0,
    renderSamplesMs: [],
    asked: false,
    askedAt: 0,
    waitMs: 1000 / 120,
  };
  const smoothly = (value, sample, weight) => value + (sample - value) / weight;
  const renderDone = new MessageChannel();
  renderDone.port1.onmessage = (event) => {
    const took = performance.now() - event.data;
    if (!(took >= 0 && took < 100)) return;
    frameTiming.renderMs = smoothly(frameTiming.renderMs, took, 8);
    if (frameTiming.renderSamplesMs.length < 20000) frameTiming.renderSamplesMs.push(took);
  };
  function timeAnimationFrame(stamp, callbackAt) {
    if (frameTiming.stamp !== null) {
      // Only back-to-back frames time the period.
      const gap = stamp - frameTiming.stamp;
      if (gap > 0.5 * frameTiming.periodMs && gap < 1.5 * frameTiming.periodMs) {
        frameTiming.periodMs = smoothly(frameTiming.periodMs, gap, 16);
      }
    }
    frameTiming.stamp = stamp;
    const waited = callbackAt - frameTiming.askedAt;
    if (waited >= 0 && waited < 100) frameTiming.waitMs = smoothly(frameTiming.waitMs, waited, 8);
  }
  // How long from now until a picture handed over now is on the screen: the
  // wait for the callback (what is left of it, when a frame has been asked
  // for already), the frame's rendering, and the engine's own figure.
  function paintDelayMs() {
    const wait = frameTiming.asked
      ? Math.max(0, frameTiming.askedAt + frameTiming.waitMs - performance.now()) : frameTiming.waitMs;
    return Math.max(0, wait + frameTiming.renderMs + kRestOfTheWayMs);
  }

  function paint(stamp) {
    const callbackAt = performance.now();
    frameTiming.asked = false;
    timeAnimationFrame(stamp, callbackAt);
    if (!painted && frame) {
      if (canvas.width !== frame.width) canvas.width = frame.width;
      if (canvas.height !== frame.height) canvas.height = frame.height;
      const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, frame.at, frame.width * frame.height * 4);
      painter.putImageData(new ImageData(bytes, frame.width, frame.height), 0, 0);
      painted = true;
      renderDone.port2.postMessage(callbackAt);
      const delay = performance.now() - frame.publishedAt;
      ++figures.paints;
      figures.paintDelaySumMs += delay;
      figures.maxPaintDelayMs = Math.max(figures.maxPaintDelayMs, delay);
    }
  }
  function askToPaint() {
    if (frameTiming.asked) return;
    frameTiming.asked = true;
    frameTiming.askedAt = performance.now();
    requestAnimationFrame(paint);
  }

  // The music: one AudioContext at 44,100 Hz, one worklet node playing.
  const audio = {
    context: null,
    node: null,
    message_: '',
    replies: [],
    starts: [],      // every row start of the play: frame, order, row
    words: [],       // the ones the program has not taken yet
    rendered: 0,
    startFrame: null,

    // Made in the click's own handler, so that the browser lets it sound.
    prepare() {
      if (this.context || typeof AudioContext === 'undefined') return;
      this.context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
      this.context.resume();
    },

    async open() {
      try {
        this.prepare();
        if (!this.context) return 'Unable to open the sound device (no Web Audio)';
        const context = this.context;
        const [wasm] = await Promise.all([
          fetch('vgashow-player.wasm').then((response) => {
            if (!response.ok) throw new Error(`vgashow-player.wasm: ${response.status}`);
            return response.arrayBuffer();
          }),
          context.audioWorklet.addModule('vgashow-player.js'),
        ]);
        const node = new AudioWorkletNode(context, 'vgashow-player', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: { wasm },
        });
        await new Promise((resolve, reject) => {
          node.port.onmessage = (event) => {
            if (event.data.type === 'ready') resolve();
            if (event.data.type === 'failed') reject(new Error(event.data.message));
          };
        });
        node.port.onmessage = (event) => this.receive(event.data);
        node.connect(context.destination);
        this.node = node;
        return '';
      } catch (error) {
        return `Unable to open the sound device (${error && error.message || error})`;
      }
    },

    receive(message) {
      switch (message.type) {
        case 'loaded':
          if (this.replies.length) this.replies.shift()(message);
          break;
        case 'started':
          this.startFrame = message.contextFrame;
          break;
        case 'skipped':
          this.rendered = message.rendered;
          for (const word of message.starts) {
            this.starts.push(word);
            this.words.push(word);
          }
          if (this.replies.length) this.replies.shift()(message);
          break;
        case 'block':
          this.rendered = message.rendered;
          for (const word of message.starts) {
            this.starts.push(word);
            this.words.push(word);
          }
          break;
        case 'failed':
          globalThis.vgashowPage.consoleLine(`vgashow: ${message.message}`, true);
          break;
        default:
          break;
      }
    },

    load(bytes) {
      return new Promise((resolve) => {
        this.replies.push((reply) => {
          this.message_ = reply.message;
          resolve(reply.handle);
        });
        this.node.port.postMessage({ type: 'load', bytes }, [bytes.buffer]);
      });
    },
    message() { return this.message_; },

    play(handle, from) {
      this.leads = [];
      this.starts = [];
      this.words = [];
      this.rendered = 0;
      this.startFrame = null;
      this.node.port.postMessage({ type: 'play', handle, from });
    },
    // A play that begins where row `row` of position `position` starts: the
    // frame of that start once the worklet has rendered up to it, or -1 when
    // the song reaches position `end` first. Nothing is heard until go().
    playFrom(handle, position, row, end) {
      this.play(handle, { order: position, row, end });
      return new Promise((resolve) => {
        this.replies.push((reply) => resolve(reply.frame));
      });
    },
    go() { if (this.node) this.node.port.postMessage({ type: 'go' }); },
    stop() {
      this.startFrame = null;
      this.rendered = 0;
      if (this.node) this.node.port.postMessage({ type: 'stop' });
    },
    free(handle) { if (this.node) this.node.port.postMessage({ type: 'free', handle }); },
    close() {
      if (this.node) {
        this.node.port.postMessage({ type: 'close' });
        this.node.disconnect();
        this.node = null;
      }
    },

    pendingWords() { return this.words.length - (this.words.length % 3); },
    takeWords(into) {
      for (let n = 0; n < into.length; ++n) into[n] = this.words[n];
      this.words.splice(0, into.length);
    },

    // The frame of the play heard now: the context's output timestamp (the
    // context time of the sample the device plays at that moment) carried
    // on to the present, less the context frame that held the play's frame
    // 0. Gecko's time stamp is the sound heard now as it stands (see kGecko),
    // and it moves in steps of the sound's blocks, some of them a block
    // early, so there the heard time is the present plus the median of its
    // lead over the present in the last second or so. NaN before the first
    // frame has gone out.
    heardFrame() {
      const context = this.context;
      if (!context || this.startFrame === null) return NaN;
      const stamp = context.getOutputTimestamp();
      const now = performance.now();
      let seconds;
      if (kGecko && stamp.contextTime !== undefined) {
        seconds = now / 1000 + this.geckoLead(stamp.contextTime - now / 1000, now);
      } else if (stamp.performanceTime > 0) {
        seconds = stamp.contextTime + (now - stamp.performanceTime) / 1000;
      } else {
        seconds = context.currentTime - context.baseLatency - (context.outputLatency || 0);
      }
      return seconds * kRate - this.startFrame;
    },
    leads: [],
    leadTakenAt: -Infinity,
    geckoLead(lead, now) {
      if (now - this.leadTakenAt >= 8) {
        this.leadTakenAt = now;
        this.leads.push(lead);
        if (this.leads.length > 127) this.leads.shift();
      }
      const sorted = this.leads.slice().sort((a, b) => a - b);
      return sorted.length ? sorted[sorted.length >> 1] : lead;
    },
    renderedFrames() { return this.rendered; },

    // The row heard now, found in the starts the way the program finds it.
    heardInfo() {
      const heard = Math.min(this.heardFrame(), this.rendered - 1);
      let position = 0;
      let row = 0;
      if (!Number.isNaN(heard)) {
        for (let n = 0; n + 2 < this.starts.length && this.starts[n] <= heard; n += 3) {
          position = this.starts[n + 1];
          row = this.starts[n + 2];
        }
      }
      return { position, row };
    },
  };

  globalThis.vgashowPage = {
    audio,
    paintDelayMs,
    // Text for the program, as a zero-terminated UTF-8 copy it frees; 0 for none.
    newCString(text, malloc) {
      if (!text) return 0;
      const size = Module.lengthBytesUTF8(text) + 1;
      const at = malloc(size);
      Module.stringToUTF8(text, at, size);
      return at;
    },
    async sleep(delayMs) {
      const due = performance.now() + delayMs;
      await sleep(delayMs);
      const late = performance.now() - due;
      ++figures.wakes;
      if (late > 1) ++figures.lateWakes;
      figures.maxWakeLateMs = Math.max(figures.maxWakeLateMs, late);
    },
    showFrame(at, width, height) {
      frame = { at, width, height, publishedAt: frame && !painted ? frame.publishedAt : performance.now() };
      painted = false;
      askToPaint();
      mode = `${width}x${height}`;
      if (figures.firstPictureAt === null) figures.firstPictureAt = performance.now();
    },
    showText() {
      mode = 'text';
      frame = null;
      painter.fillStyle = '#000';
      painter.fillRect(0, 0, canvas.width, canvas.height);
    },
    consoleLine(text, isNote) {
      if (isNote) {
        console.warn(text);
        lastNote = text;
      } else {
        console.log(text);
        lines.push(text);
        consoleBox.textContent += `${text}\n`;
      }
    },
    holdKeys(hold) { holdingKeys = hold; },
    // Asked at every sleep of the show: a new start wants the running one ended.
    stopRequested() { return stopRequested; },
    showEnded(exitCode) {
      figures.endedAt = performance.now();
      figures.exitCode = exitCode;
      running = false;
      statusBox.textContent = exitCode === 0 || !lastNote
        ? `The show has ended (exit code ${exitCode}).` : `${lastNote} (exit code ${exitCode})`;
      againButton.hidden = false;
      if (ended) ended();
    },
  };

  // Keys that reach the page while the show holds the keyboard do nothing.
  document.addEventListener('keydown', (event) => {
    if (holdingKeys && !event.ctrlKey && !event.altKey && !event.metaKey && event.key !== 'F11') {
      event.preventDefault();
    }
  });

  const runtimeReady = new Promise((resolve) => {
    globalThis.Module = {
      onRuntimeInitialized: resolve,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    };
  });

  async function fetchDataFile(name) {
    const response = await fetch(name);
    if (!response.ok) return null;
    return new Uint8Array(await response.arrayBuffer());
  }

  // The start point the address asks for, as the program reads it ("P" or
  // "P:R"); none for the whole show.
  function addressStart() {
    return new URLSearchParams(location.search).get('from') || '';
  }

  let started = false;
  let running = false;
  let ended = null;
  let filesWritten = false;
  // Starts the show, from the address's start point; a show that runs is
  // ended first. Only a click or a key press calls it, so sound may start.
  async function start() {
    started = true;
    startButton.hidden = true;
    againButton.hidden = true;
    audio.prepare();
    if (running) {
      const over = new Promise((resolve) => { ended = resolve; });
      stopRequested = true;
      await over;
    }
    stopRequested = false;
    ended = null;
    running = true;
    Object.assign(figures, { startedAt: performance.now(), firstPictureAt: null, endedAt: null, exitCode: null });
    lines.length = 0;
    lastNote = '';
    consoleBox.textContent = '';
    statusBox.textContent = '';
    showText();
    const from = addressStart();
    if (!filesWritten) {
      const [files] = await Promise.all([Promise.all(kDataFiles.map(fetchDataFile)), runtimeReady]);
      // A file the host does not have is simply missing: the show reports it.
      files.forEach((bytes, n) => { if (bytes) Module.FS.writeFile(kDataFiles[n], bytes); });
      filesWritten = true;
    }
    Module.callMain(from ? [from] : []);
  }
  function showText() { globalThis.vgashowPage.showText(); }
  startButton.addEventListener('click', () => { if (!started) start(); });
  document.addEventListener('keydown', () => { if (!started) start(); }, { once: true });
  againButton.addEventListener('click', () => { start(); });

  // The scenes to start at: each one's start point goes into the address.
  kScenes.forEach(([position, name], n) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = String(n + 1);
    button.title = `scene ${n + 1}: ${name} (position ${position})`;
    button.dataset.from = position === 0 ? '' : `${position}:0`;
    button.addEventListener('click', () => {
      const url = new URL(location.href);
      if (button.dataset.from) url.searchParams.set('from', button.dataset.from);
      else url.searchParams.delete('from');
      history.replaceState(null, '', url);
      start();
    });
    scenesBox.appendChild(button);
  });

  document.getElementById('fullscreen').addEventListener('click', () => {
    const screen = document.getElementById('screen');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screen.requestFullscreen) screen.requestFullscreen();
  });

  globalThis.vgashow = {
    start,
    scenes: () => Array.from(scenesBox.children, (button) => button.dataset.from),
    position: () => audio.heardInfo().position,
    row: () => audio.heardInfo().row,
    mode: () => mode,
    lines: () => lines.slice(),
    rowStarts: () => audio.starts.slice(),
    figures: () => Object.assign({
      // How far the sound rendered lies ahead of the sound heard, in ms.
      heardBehindRenderedMs: audio.context && audio.startFrame !== null
        ? ((audio.context.currentTime * kRate - audio.startFrame) - audio.heardFrame()) / kRate * 1000 : null,
      outputLatency: audio.context ? audio.context.outputLatency || 0 : null,
      baseLatency: audio.context ? audio.context.baseLatency : null,
      sampleRate: audio.context ? audio.context.sampleRate : null,
      // The paint delay the show counts in now, and its parts.
      paintDelayMs: paintDelayMs(),
      framePeriodMs: frameTiming.periodMs,
      frameWaitMs: frameTiming.waitMs,
      frameRenderMs: frameTiming.renderMs,
      restOfTheWayMs: kRestOfTheWayMs,
      frameRenderSamplesMs: frameTiming.renderSamplesMs.slice(),
    }, figures),
    // The row starts the worklet's player finds in the module at `url` over
    // its first `frames` frames, rendered offline as fast as it goes.
    async renderRowStarts(url, frames) {
      const [wasm, module] = await Promise.all(
        ['vgashow-player.wasm', url].map((name) => fetch(name).then((response) => response.arrayBuffer())));
      const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: kRate });
      await context.audioWorklet.addModule('vgashow-player.js');
      const node = new AudioWorkletNode(context, 'vgashow-player', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { wasm, module },
      });
      const starts = [];
      let rendered = 0;
      let failure = null;
      node.port.onmessage = (event) => {
        if (event.data.type === 'block') {
          rendered = event.data.rendered;
          starts.push(...event.data.starts);
        }
        if (event.data.type === 'failed') failure = event.data.message;
      };
      node.connect(context.destination);
      await context.startRendering();
      for (let tries = 0; rendered < frames && !failure && tries < 500; ++tries) await sleep(10);
      if (failure) throw new Error(failure);
      const kept = [];
      for (let n = 0; n + 2 < starts.length; n += 3) {
        if (starts[n] < frames) kept.push(starts[n], starts[n + 1], starts[n + 2]);
      }
      return kept;
    },
  };
})();
