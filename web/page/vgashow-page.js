// The page around the show: it starts the show on a click, Enter or Space
// (browsers let sound start only after one), puts the four data files where
// the program reads them, paints the published pictures into the canvas,
// shows the console lines in the picture's place while the screen is in
// text mode, and carries the music between the program and the
// AudioWorklet, or, when the sound output will not start, the silent
// output on the page's own clock. `?from=P` or `?from=P:R` in the address
// starts the show where the music reaches row R of position P (the program
// computes everything before that unseen and unheard). The page's clock
// stops while the viewer pauses, and the show with it. The controls
// (vgashow-controls.js) drive the show through window.vgashowPlayer;
// window.vgashow offers what tests read: the heard position and row, the
// visible mode, the console lines, the row starts and a few figures.
'use strict';

(() => {
  const kRate = 44100;
  // The build puts the four names in, from their one definition in the code.
  const kDataFiles = '@VGASHOW_DATA_FILES@'.split(';');
  // The position at whose start the show ends.
  const kLastPosition = 18;
  // How long a sound output may stand still mid-show before the music goes
  // on silently, how often that is looked at, and in how many looks at
  // least it must be seen still.
  const kStallMs = 1000;
  const kStallCheckMs = 100;
  const kStallLooks = 5;
  // When Gecko's output latency is asked for (see audio.outputStamp).
  const kLatencyAfterMs = 3000;
  const kLatencyEveryMs = 5000;
  // How to serve the page, for a viewer who opened it as a file.
  const kServeHint = 'run "bash scripts/web.sh" in the vgashow folder and open http://127.0.0.1:8080/';
  const canvas = document.getElementById('picture');
  const painter = canvas.getContext('2d', { alpha: false });
  const consoleBox = document.getElementById('console');

  const figures = { startedAt: null, firstPictureAt: null, endedAt: null, exitCode: null, lateWakes: 0, wakes: 0, maxWakeLateMs: 0,
    paints: 0, paintDelaySumMs: 0, maxPaintDelayMs: 0, keptCuts: 0 };
  const lines = [];
  let mode = 'text';
  let frame = null;  // the newest published picture: { at, width, height }
  let painted = true;
  let holdingKeys = false;
  let stopRequested = false;
  let wakeSleeper = null;  // ends the show's sleep under way
  let lastWords = '';  // the last line or note the program wrote
  const listeners = [];
  function tell(what, detail) {
    for (const listener of listeners) listener(what, detail);
  }

  // The show's clock: the page's time less every pause. The show's sleeps
  // do not end while it is paused, and the silent output counts on it.
  const pageClock = {
    pausedAt: null,
    pausedMs: 0,
    wakers: [],
    now() { return (this.pausedAt === null ? performance.now() : this.pausedAt) - this.pausedMs; },
    paused() { return this.pausedAt !== null; },
    pause() { if (this.pausedAt === null) this.pausedAt = performance.now(); },
    resume() {
      if (this.pausedAt === null) return;
      this.pausedMs += performance.now() - this.pausedAt;
      this.pausedAt = null;
      this.wake();
    },
    wake() {
      const wakers = this.wakers.splice(0);
      for (const waker of wakers) waker();
    },
    whilePaused() {
      return this.pausedAt === null ? null : new Promise((resolve) => this.wakers.push(resolve));
    },
  };

  // A data file's bytes, or an error that names the file and why it could
  // not be had.
  async function fetchBytes(name) {
    let response;
    try {
      response = await fetch(name);
    } catch (error) {
      throw new Error(`${name} could not be fetched (${error && error.message || error}): `
        + 'the page is offline or its server does not answer');
    }
    if (!response.ok) throw new Error(`${name} could not be fetched: the server answered ${response.status} ${response.statusText}`.trim());
    return new Uint8Array(await response.arrayBuffer());
  }

  function withDeadline(promise, ms, failure) {
    let timer;
    return Promise.race([promise, new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(failure)), ms); })])
      .finally(() => clearTimeout(timer));
  }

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
  const kRestOfTheWayMs = kGecko ? 3 : -6.7;
  // While frames follow one another (a frame loop of the show) a picture
  // comes to the screen later than one after an idle spell, with the frame
  // before still on its way: measured the same way, the end of a frame loop
  // came this much later than the moment the rest of the estimate gives,
  // over its share of the frame loop's own phase.
  const kSteadyFramesExtraMs = kGecko ? 14.5 : 8;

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
    lagMs: 0,  // from a frame's time stamp to its callback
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
    const lag = callbackAt - stamp;
    if (lag >= 0 && lag < frameTiming.periodMs) frameTiming.lagMs = smoothly(frameTiming.lagMs, lag, 8);
    const waited = callbackAt - frameTiming.askedAt;
    if (waited >= 0 && waited < 100) frameTiming.waitMs = smoothly(frameTiming.waitMs, waited, 8);
  }
  // How long from now until a picture handed over now is on the screen: the
  // wait for the callback, the frame's rendering, and the engine's own
  // figure. While frames follow one another (a frame loop of the show hands
  // a picture over at every one of its 70 Hz frames), their time stamps lie
  // on the display's grid, and the next callback is the next point of that
  // grid with the callbacks' usual lag behind their stamps: this moment's
  // own wait, which runs from nearly nothing to a whole frame. The timed
  // wait from asking to the callback is only its mean, and what is left of
  // it once a frame has been asked for says nothing of the phase: a frame
  // loop's picture, asked for just after the one before, would be counted
  // on screen at once. After an idle spell the grid may have moved (Blink
  // starts its frames afresh when asked), and the timed wait is used.
  const kSteadyFrames = 3;
  function paintDelayMs() {
    const now = performance.now();
    const sinceStamp = frameTiming.stamp === null ? Infinity : now - frameTiming.stamp;
    let wait;
    if (sinceStamp >= 0 && sinceStamp < kSteadyFrames * frameTiming.periodMs) {
      wait = frameTiming.periodMs - (sinceStamp % frameTiming.periodMs) + frameTiming.lagMs + kSteadyFramesExtraMs;
    } else {
      wait = frameTiming.asked ? Math.max(0, frameTiming.askedAt + frameTiming.waitMs - now) : frameTiming.waitMs;
    }
    return Math.max(0, wait + frameTiming.renderMs + kRestOfTheWayMs);
  }

  // The show hands over up to 70 pictures a second (more in a quick fade)
  // and a display of 60 Hz shows fewer, so the page paints the newest
  // picture it has and passes the others by. That is right for motion and
  // fades, where the next picture says nearly what the passed one did, but
  // not for a cut: a flash to white or the first picture of a scene, on
  // screen for a single 70 Hz frame, would sometimes never be seen at all.
  // So a picture that differs from the one on the canvas by a large change
  // is never passed by: when a newer one comes before it is painted, it is
  // kept (copied, as the program writes its next picture over it) and
  // painted first, at the frame it was due for, and the newer one a frame
  // later. The cost is a frame's lag for the picture after a cut, and only
  // then; none builds up, as a kept picture is always the newest but one.
  // A change is large when the mean of the colour values' differences over
  // a sparse grid of pixels is at least a quarter of their range.
  const kSampleStride = 13;
  const kCutMeanLevel = 64;
  let kept = null;  // a cut waiting for its paint: { image, samples, publishedAt }
  let shownSamples = null;  // of the picture on the canvas
  function samplesOf(at, width, height) {
    const count = Math.floor((width * height + kSampleStride - 1) / kSampleStride);
    const samples = new Uint8Array(count * 3);
    const heap = Module.HEAPU8;
    for (let n = 0; n < count; ++n) {
      const byte = at + n * kSampleStride * 4;
      samples[3 * n] = heap[byte];
      samples[3 * n + 1] = heap[byte + 1];
      samples[3 * n + 2] = heap[byte + 2];
    }
    return samples;
  }
  function isCut(samples) {
    if (!shownSamples || shownSamples.length !== samples.length) return true;
    let sum = 0;
    for (let n = 0; n < samples.length; ++n) sum += Math.abs(samples[n] - shownSamples[n]);
    return sum >= kCutMeanLevel * samples.length;
  }
  function putOnCanvas(image, publishedAt, callbackAt) {
    if (canvas.width !== image.width) canvas.width = image.width;
    if (canvas.height !== image.height) canvas.height = image.height;
    painter.putImageData(image, 0, 0);
    renderDone.port2.postMessage(callbackAt);
    const delay = performance.now() - publishedAt;
    ++figures.paints;
    figures.paintDelaySumMs += delay;
    figures.maxPaintDelayMs = Math.max(figures.maxPaintDelayMs, delay);
  }

  function paint(stamp) {
    const callbackAt = performance.now();
    frameTiming.asked = false;
    timeAnimationFrame(stamp, callbackAt);
    if (kept) {
      putOnCanvas(kept.image, kept.publishedAt, callbackAt);
      shownSamples = kept.samples;
      kept = null;
      ++figures.keptCuts;
      if (!painted) askToPaint();
    } else if (!painted && frame) {
      const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, frame.at, frame.width * frame.height * 4);
      putOnCanvas(new ImageData(bytes, frame.width, frame.height), frame.publishedAt, callbackAt);
      shownSamples = frame.samples;
      painted = true;
    }
  }
  function askToPaint() {
    if (frameTiming.asked) return;
    frameTiming.asked = true;
    frameTiming.askedAt = performance.now();
    requestAnimationFrame(paint);
    writeAside();
  }

  // Changes to the rest of the page (the progress bar, the clock) go out
  // with the next picture, in the frame the browser renders for it anyway:
  // a frame of their own costs the browser as much as a picture's. While
  // the picture holds still they go out at most every kAsideWriteMs, the
  // newest of each kind only.
  const kAsideWriteMs = 250;
  const asideWrites = new Map();
  let asideTimer = null;
  function writeAside() {
    if (asideTimer !== null) clearTimeout(asideTimer);
    asideTimer = null;
    const writes = Array.from(asideWrites.values());
    asideWrites.clear();
    for (const write of writes) write();
  }
  function withNextPicture(kind, write) {
    if (frameTiming.asked) {
      asideWrites.delete(kind);
      write();
      return;
    }
    asideWrites.set(kind, write);
    if (asideTimer === null) asideTimer = setTimeout(writeAside, kAsideWriteMs);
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

    gain: null,
    silent: null,      // the silent output, when the sound output would not start
    silentCause: '',
    volume: 1,
    muted: false,
    frozenFrame: null, // the frame heard when the show paused, until sound goes on again
    resumedAt: 0,
    // What the silent output needs to take over a play mid-show: the
    // player's bytes, every module loaded (by handle, and whether freed), the
    // play under way, and the frame of the last row start taken.
    wasm: null,
    modules: [],
    playing: null,
    lastStart: -1,
    stall: null,       // the output's last move: its time, and when it was seen
    stallTimer: null,
    stalledFrame: null, // the frame heard when the output stood still, until the silent output goes on

    // Made in the click's own handler, so that the browser lets it sound.
    prepare() {
      if (this.context) {
        if (this.context.state === 'suspended') this.context.resume().catch(() => {});
        return;
      }
      if (this.silent || typeof AudioContext === 'undefined') return;
      try {
        this.context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
        this.context.resume().catch(() => {});
        this.context.addEventListener('statechange', () => globalThis.vgashowPage.soundStateChanged());
      } catch (error) {
        this.context = null;
        this.silentCause = String(error && error.message || error);
      }
    },

    // Whether the context's clock moves by `deadline` (the page's ms).
    async advances(deadline) {
      const context = this.context;
      for (;;) {
        if (context.state === 'running' && context.currentTime > 0) return true;
        if (performance.now() >= deadline) return false;
        await sleep(20);
      }
    },

    async openLive(wasm) {
      const context = this.context;
      if (!context) throw new Error(this.silentCause || 'this browser has no Web Audio');
      // The context was made and resumed at the click; the show asks for its
      // sound 1.3 s later (after the start-up lines), and the output then
      // has a second more to start. A sound server can take longer than the
      // start-up lines to open its first stream (an idle PulseAudio null
      // sink wakes only every 2 s), and a working output must not be
      // taken for a dead one.
      if (!await this.advances(performance.now() + 1000)) {
        throw new Error('the sound output did not start within a second');
      }
      await withDeadline(context.audioWorklet.addModule('vgashow-player.js'), 10000, 'the sound worklet did not load');
      const node = new AudioWorkletNode(context, 'vgashow-player', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { wasm },
      });
      await withDeadline(this.ready(node.port), 10000, 'the sound worklet did not start');
      this.gain = new GainNode(context);
      this.applyVolume();
      node.connect(this.gain).connect(context.destination);
      return node;
    },

    async openSilent(wasm) {
      this.silent = await globalThis.VgashowSilentOutput.open(wasm, () => pageClock.now());
      await this.ready(this.silent.port);
      return { port: this.silent.port, disconnect() {} };
    },

    ready(port) {
      return new Promise((resolve, reject) => {
        port.onmessage = (event) => {
          if (event.data.type === 'ready') resolve();
          if (event.data.type === 'failed') reject(new Error(event.data.message));
        };
      });
    },

    async open() {
      if (this.node) return '';
      let wasm;
      try {
        wasm = await fetchBytes('vgashow-player.wasm');
      } catch (error) {
        return `Unable to open the sound device (${error.message})`;
      }
      let node = null;
      if (!this.silent) {
        try {
          node = await this.openLive(wasm.slice(0));
        } catch (error) {
          this.silentCause = String(error && error.message || error);
          if (this.context) this.context.close().catch(() => {});
          this.context = null;
        }
      }
      if (!node) {
        try {
          node = await withDeadline(this.openSilent(wasm), 10000, 'the silent player did not start');
        } catch (error) {
          return `Unable to open the sound device (${error && error.message || error})`;
        }
        globalThis.vgashowPage.consoleLine(
          `vgashow: no sound output (${this.silentCause}); the music plays silently`, true);
        globalThis.vgashowPage.soundStateChanged();
      }
      node.port.onmessage = (event) => this.receive(event.data);
      this.node = node;
      this.wasm = wasm;
      if (!this.silent) this.watchOutput();
      return '';
    },

    // A sound output that stops mid-show (its time stands still, or the
    // worklet stops rendering, while the context says it runs) would stop the
    // show with it: the show waits for rows it never hears. After
    // kStallMs of that, the silent output takes the play over on the page's
    // clock from the frame heard last, and the status says so. A context
    // the browser suspends is not a stall: the show waits for a click.
    watchOutput() {
      clearInterval(this.stallTimer);
      this.stall = null;
      this.stallTimer = setInterval(() => {
        const context = this.context;
        if (!context || this.silent || !this.node) {
          clearInterval(this.stallTimer);
          return;
        }
        const live = this.startFrame !== null && context.state === 'running' && !pageClock.paused();
        const at = performance.now();
        if (!live || !this.stall) {
          this.stall = { time: context.currentTime, rendered: this.rendered, since: at, looks: 0 };
          return;
        }
        // Moving only when both the output's time and the rendering moved
        // since the last look; and still only when seen so in several looks,
        // since a long task of the page's own holds back the news of the
        // output's time as well as the looks.
        const { stall } = this;
        const time = context.currentTime;
        if (time !== stall.time && this.rendered !== stall.rendered) {
          this.stall = { time, rendered: this.rendered, since: at, looks: 0 };
          return;
        }
        stall.time = time;
        stall.rendered = this.rendered;
        ++stall.looks;
        if (at - stall.since >= kStallMs && stall.looks >= kStallLooks) {
          clearInterval(this.stallTimer);
          this.goSilent('the sound output stopped').catch((error) => {
            globalThis.vgashowPage.consoleLine(`vgashow: ${error && error.message || error}`, true);
          });
        }
      }, kStallCheckMs);
    },

    // Hands the play under way to the silent output: the same modules loaded
    // under the same handles, the play rendered silently up to the frame
    // heard last and going on from there.
    async goSilent(cause) {
      const heard = this.heardFrame();
      this.stalledFrame = Number.isNaN(heard) ? 0 : Math.max(0, Math.floor(Math.min(heard, this.rendered - 1)));
      const node = this.node;
      this.node = null;
      node.port.onmessage = null;
      node.disconnect();
      this.context.close().catch(() => {});
      this.context = null;
      this.gain = null;
      this.silentCause = cause;
      const silent = await withDeadline(this.openSilent(this.wasm), 10000, 'the silent player did not start');
      const { port } = silent;
      const replies = [];
      port.onmessage = (event) => {
        if (event.data.type === 'skipped') this.takeStarts(event.data);
        if (event.data.type === 'loaded' || event.data.type === 'skipped') replies.shift()(event.data);
        else this.receive(event.data);
      };
      const ask = (message, transfer) => new Promise((resolve) => {
        replies.push(resolve);
        port.postMessage(message, transfer);
      });
      // Loaded in the order of their handles, so that each gets its own again.
      for (const [handle, module] of this.modules.entries()) {
        const bytes = module.bytes.slice();
        await ask({ type: 'load', bytes }, [bytes.buffer]);
        if (module.freed) port.postMessage({ type: 'free', handle });
      }
      const playing = this.playing;
      if (playing) {
        this.startFrame = null;
        await ask({ type: 'play', handle: playing.handle, from: { frame: this.stalledFrame } });
        port.postMessage({ type: 'go' });
      }
      port.onmessage = (event) => this.receive(event.data);
      this.node = silent;
      this.stalledFrame = null;
      globalThis.vgashowPage.consoleLine(`vgashow: no sound output (${cause}); the music plays silently`, true);
      globalThis.vgashowPage.soundStateChanged();
    },

    applyVolume() {
      if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume;
    },
    // The output's own time, in seconds: the frame it plays now, over the
    // rate. For the context, its output timestamp (the context time of the
    // sample the device plays at that moment) carried on to the present.
    // Gecko's time stamp is the sound heard now as it stands (see kGecko),
    // and it moves in steps of the sound's blocks, some of them a block
    // early, so there the heard time is the present plus the median of its
    // lead over the present in the last second or so.
    outputSeconds() {
      if (this.silent) return this.silent.seconds();
      const context = this.context;
      const stamp = this.outputStamp();
      const now = performance.now();
      if (kGecko && stamp.contextTime !== undefined) {
        return now / 1000 + this.geckoLead(stamp.contextTime - now / 1000, now);
      }
      if (stamp.performanceTime > 0) {
        return stamp.contextTime + (now - stamp.performanceTime) / 1000;
      }
      return context.currentTime - context.baseLatency - (context.outputLatency || 0);
    },
    // The context's output timestamp. Gecko makes its own from the current
    // time less the output latency, which it asks of the sound output
    // there and then, on the page's thread and waiting for the answer; asked
    // while the output's first blocks are played, that answer can wait on
    // the very thread that plays them, which waits in turn on the page's
    // (the page's script then stops for good, and the sound with it). So in
    // Gecko the page makes the same timestamp from the current time and a
    // latency it asks for itself, only once the play's sound has gone out
    // for kLatencyAfterMs and then at most every kLatencyEveryMs.
    outputStamp() {
      const context = this.context;
      if (!kGecko) return context.getOutputTimestamp();
      const now = performance.now();
      if (this.startedAt !== null && now - this.startedAt >= kLatencyAfterMs && now - this.latencyAt >= kLatencyEveryMs) {
        this.latencyAt = now;
        this.latency = context.outputLatency || 0;
      }
      return { contextTime: Math.max(0, context.currentTime - this.latency),
        performanceTime: Math.max(0, now - this.latency * 1000) };
    },
    latency: 0,
    latencyAt: -Infinity,
    startedAt: null,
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
    // A pause stops the sound where it is; the heard frame holds there until
    // the output reports time again after the resume.
    pause() {
      this.frozenFrame = this.heardFrame();
      if (this.context && this.context.state === 'running') this.context.suspend().catch(() => {});
    },
    resume() {
      this.resumedAt = performance.now();
      if (this.context && this.context.state !== 'running' && this.context.state !== 'closed') {
        this.context.resume().catch(() => {});
      }
      if (this.silent) this.frozenFrame = null;
    },

    receive(message) {
      switch (message.type) {
        case 'loaded':
          if (this.replies.length) this.replies.shift()(message);
          break;
        case 'started':
          this.startFrame = message.contextFrame;
          this.startedAt = performance.now();
          break;
        case 'skipped':
          this.takeStarts(message);
          if (this.replies.length) this.replies.shift()(message);
          break;
        case 'block':
          this.takeStarts(message);
          break;
        case 'failed':
          globalThis.vgashowPage.consoleLine(`vgashow: ${message.message}`, true);
          break;
        default:
          break;
      }
    },

    // The rendered frames and the row starts of a block or a skip. A play
    // the silent output took over sends again the starts of the block it
    // went on in; only the ones not taken yet count.
    takeStarts(message) {
      this.rendered = Math.max(this.rendered, message.rendered);
      const { starts } = message;
      for (let n = 0; n + 2 < starts.length; n += 3) {
        if (starts[n] <= this.lastStart) continue;
        this.lastStart = starts[n];
        this.starts.push(starts[n], starts[n + 1], starts[n + 2]);
        this.words.push(starts[n], starts[n + 1], starts[n + 2]);
      }
    },

    load(bytes) {
      const copy = bytes.slice();
      return new Promise((resolve) => {
        this.replies.push((reply) => {
          this.message_ = reply.message;
          if (reply.handle >= 0) this.modules[reply.handle] = { bytes: copy, freed: false };
          resolve(reply.handle);
        });
        this.node.port.postMessage({ type: 'load', bytes }, [bytes.buffer]);
      });
    },
    message() { return this.message_; },

    play(handle, from) {
      this.frozenFrame = null;
      this.leads = [];
      this.starts = [];
      this.words = [];
      this.rendered = 0;
      this.lastStart = -1;
      this.startFrame = null;
      this.startedAt = null;
      this.playing = { handle, from };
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
      this.startedAt = null;
      this.rendered = 0;
      this.playing = null;
      if (this.node) this.node.port.postMessage({ type: 'stop' });
    },
    free(handle) {
      if (this.playing && this.playing.handle === handle) this.playing = null;
      if (this.modules[handle]) this.modules[handle].freed = true;
      if (this.node) this.node.port.postMessage({ type: 'free', handle });
    },
    close() {
      clearInterval(this.stallTimer);
      this.modules = [];
      this.playing = null;
      if (this.node) {
        this.node.port.postMessage({ type: 'close' });
        this.node.disconnect();
        this.node = null;
      }
      if (this.silent) {
        this.silent.close();
        this.silent = null;
      }
    },

    pendingWords() { return this.words.length - (this.words.length % 3); },
    takeWords(into) {
      for (let n = 0; n < into.length; ++n) into[n] = this.words[n];
      this.words.splice(0, into.length);
    },

    // The frame of the play heard now: the output's time (outputSeconds())
    // less the output frame that held the play's frame 0. NaN before the
    // first frame has gone out.
    heardFrame() {
      if (this.stalledFrame !== null) return this.stalledFrame;
      if ((!this.context && !this.silent) || this.startFrame === null) return NaN;
      if (this.frozenFrame !== null) {
        if (pageClock.paused()) return this.frozenFrame;
        const stamp = this.context ? this.outputStamp() : null;
        if (this.context && (this.context.state !== 'running' || !(stamp.performanceTime > this.resumedAt))) {
          return this.frozenFrame;
        }
        this.frozenFrame = null;
        // The context's time stood still while the page's went on: the
        // leads taken before the pause are no measure of the one now.
        this.leads = [];
      }
      return this.outputSeconds() * kRate - this.startFrame;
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
    withNextPicture,
    // The show's clock in ms (the page's time less its pauses).
    now: () => pageClock.now(),
    // Text for the program, as a zero-terminated UTF-8 copy it frees; 0 for none.
    newCString(text, malloc) {
      if (!text) return 0;
      const size = Module.lengthBytesUTF8(text) + 1;
      const at = malloc(size);
      Module.stringToUTF8(text, at, size);
      return at;
    },
    async sleep(delayMs) {
      const held = pageClock.whilePaused();
      if (held) {
        await held;
        return;
      }
      const due = performance.now() + delayMs;
      // A new start wakes the show at once, so that the one running ends
      // without waiting out a long sleep (a wait for a row heard later).
      await new Promise((resolve) => {
        wakeSleeper = resolve;
        sleep(delayMs).then(resolve);
      });
      wakeSleeper = null;
      if (stopRequested) return;
      const late = performance.now() - due;
      ++figures.wakes;
      if (late > 1) ++figures.lateWakes;
      figures.maxWakeLateMs = Math.max(figures.maxWakeLateMs, late);
    },
    showFrame(at, width, height) {
      const now = performance.now();
      // The picture before is still whole (the program writes its pictures
      // into two buffers in turn).
      if (frame && !painted && !kept && isCut(frame.samples)) {
        const bytes = new Uint8ClampedArray(frame.width * frame.height * 4);
        bytes.set(Module.HEAPU8.subarray(frame.at, frame.at + bytes.length));
        kept = { image: new ImageData(bytes, frame.width, frame.height), samples: frame.samples, publishedAt: frame.publishedAt };
        frame = null;
      }
      frame = { at, width, height, samples: samplesOf(at, width, height),
        publishedAt: frame && !painted ? frame.publishedAt : now };
      painted = false;
      askToPaint();
      if (mode === 'text') tell('mode', 'picture');
      mode = `${width}x${height}`;
      if (figures.firstPictureAt === null) figures.firstPictureAt = performance.now();
    },
    showText() {
      mode = 'text';
      frame = null;
      kept = null;
      shownSamples = null;
      painter.fillStyle = '#000';
      painter.fillRect(0, 0, canvas.width, canvas.height);
      tell('mode', 'text');
    },
    consoleLine(text, isNote) {
      lastWords = text;
      if (isNote) {
        console.warn(text);
        tell('note', text);
      } else {
        console.log(text);
        lines.push(text);
        consoleBox.textContent += `${text}\n`;
      }
    },
    holdKeys(hold) { holdingKeys = hold; },
    // Asked at every sleep of the show: a new start wants the running one ended.
    stopRequested() { return stopRequested; },
    // The sound output started, stopped or went silent.
    soundStateChanged() {
      // The browser stopped the sound (its autoplay rule, a device change):
      // the show waits with it until a click resumes it.
      if (running && audio.node && audio.context && audio.context.state !== 'running'
          && audio.context.state !== 'closed' && !pageClock.paused()) {
        audio.frozenFrame = audio.heardFrame();
        pageClock.pause();
        heldByBrowser = true;
      }
      tell('sound', soundState());
    },
    showEnded(exitCode) {
      figures.endedAt = performance.now();
      figures.exitCode = exitCode;
      running = false;
      pageClock.resume();
      tell('ended', { exitCode, words: lastWords, missing: missingFiles.slice() });
      if (ended) ended();
    },
  };

  // 'playing', 'silent', 'paused' (by the viewer), 'held' (by the browser:
  // a click resumes it) or 'none' before the first start.
  let heldByBrowser = false;
  function soundState() {
    if (heldByBrowser) return 'held';
    if (pageClock.paused()) return 'paused';
    if (audio.silent) return 'silent';
    if (!audio.context) return 'none';
    return audio.context.state === 'running' ? 'playing' : 'held';
  }

  let moduleReady = null;
  // The program, loaded on the first start: its script, then its WebAssembly.
  function loadProgram() {
    if (moduleReady) return moduleReady;
    moduleReady = new Promise((resolve, reject) => {
      globalThis.Module = {
        onRuntimeInitialized: resolve,
        onAbort: (what) => reject(new Error(`vgashow.wasm could not be loaded (${what})`)),
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
      };
      const script = document.createElement('script');
      script.src = 'vgashow.js';
      script.onerror = () => reject(new Error('vgashow.js could not be fetched: the page is offline or its server does not answer'));
      document.body.appendChild(script);
    });
    // A failed load is tried again at the next start.
    moduleReady.catch(() => {
      moduleReady = null;
      document.querySelectorAll('script[src="vgashow.js"]').forEach((script) => script.remove());
    });
    return moduleReady;
  }

  // The start point the address asks for, as the program reads it ("P" or
  // "P:R"); none for the whole show.
  function addressStart() {
    return new URLSearchParams(location.search).get('from') || '';
  }
  // The colon stays as it is, so that the address reads as it was typed.
  function setAddressStart(from) {
    const url = new URL(location.href);
    url.search = from ? `?from=${from}` : '';
    history.replaceState(null, '', url);
  }
  // What is wrong with a start point, in the program's words; '' when
  // nothing is. Positions past the show's last are never reached; the
  // program checks the rest against the music itself.
  function startPointProblem(text) {
    if (!text) return '';
    const match = /^(\d+)(?::(\d+))?$/.exec(text);
    const position = match ? Number(match[1]) : NaN;
    const row = match && match[2] !== undefined ? Number(match[2]) : 0;
    if (!match || position > 255 || row > 63) {
      return `vgashow: bad start point '${text}' (P or P:R, positions 0 to 255, rows 0 to 63)`;
    }
    if (position >= kLastPosition && !(position === 0 && row === 0)) {
      return `vgashow: the music never reaches row ${row} of position ${position} before the show ends `
        + `(start point ${position}:${row})`;
    }
    return '';
  }
  // Why the page cannot start at all; '' when it can.
  function pageProblem() {
    if (location.protocol === 'file:') {
      return `This page was opened as a file, and a browser gives a file's page no program or data: ${kServeHint}.`;
    }
    if (typeof WebAssembly === 'undefined') return 'This browser has no WebAssembly, which the show runs in.';
    return '';
  }

  let running = false;
  let ended = null;
  // Why data files the server does not have are missing, for the end's words.
  const missingFiles = [];
  let filesWritten = false;
  let starting = false;
  // Starts the show, from `from` ("P" or "P:R", '' for the whole show) or,
  // without it, from the address's start point; a show that runs is ended
  // first. Only a click or a key press calls it, so that sound may start.
  async function start(from) {
    if (starting) return;
    const problem = pageProblem();
    if (problem) {
      tell('failed', problem);
      return;
    }
    if (from !== undefined) setAddressStart(from);
    const fromText = addressStart();
    const fromProblem = startPointProblem(fromText);
    if (fromProblem) {
      console.warn(fromProblem);
      tell('failed', fromProblem);
      return;
    }
    starting = true;
    try {
      audio.prepare();
      if (running) {
        const over = new Promise((resolve) => { ended = resolve; });
        stopRequested = true;
        pageClock.resume();
        if (wakeSleeper) wakeSleeper();
        await over;
      }
      stopRequested = false;
      heldByBrowser = false;
      ended = null;
      Object.assign(figures, { startedAt: performance.now(), firstPictureAt: null, endedAt: null, exitCode: null });
      lines.length = 0;
      lastWords = '';
      consoleBox.textContent = '';
      globalThis.vgashowPage.showText();
      tell('starting', fromText);
      if (!filesWritten) {
        missingFiles.length = 0;
        const [files] = await Promise.all([Promise.all(kDataFiles.map(async (name) => {
          try {
            return await fetchBytes(name);
          } catch (error) {
            // A file the server does not have is simply missing, and the
            // show reports it as the window does; any other failure is the page's.
            if (/answered 404/.test(error.message)) {
              console.warn(`vgashow: ${error.message}`);
              missingFiles.push(error.message);
              return null;
            }
            throw error;
          }
        })), loadProgram()]);
        files.forEach((bytes, n) => { if (bytes) Module.FS.writeFile(kDataFiles[n], bytes); });
        // A file that was missing is asked for again at the next start.
        filesWritten = missingFiles.length === 0;
      }
      running = true;
      tell('started', fromText);
      Module.callMain(fromText ? [fromText] : []);
    } catch (error) {
      running = false;
      const text = String(error && error.message || error);
      console.warn(`vgashow: ${text}`);
      tell('failed', text);
    } finally {
      starting = false;
    }
  }

  function pause() {
    if (!running || pageClock.paused()) return;
    audio.pause();
    pageClock.pause();
    tell('sound', soundState());
  }
  function resume() {
    heldByBrowser = false;
    audio.resume();
    pageClock.resume();
    tell('sound', soundState());
  }

  // Anything the page did not expect is said on it, not only in the console.
  window.addEventListener('error', (event) => tell('failed', `vgashow: ${event.message}`));
  window.addEventListener('unhandledrejection', (event) => {
    event.preventDefault();
    tell('failed', `vgashow: ${event.reason && event.reason.message || event.reason}`);
  });

  globalThis.vgashowPlayer = {
    start,
    pause,
    resume,
    running: () => running,
    starting: () => starting,
    paused: () => pageClock.paused(),
    holdingKeys: () => holdingKeys,
    soundState,
    pageProblem,
    startPointProblem,
    addressStart,
    lastPosition: kLastPosition,
    // The heard position and row, the seconds of music heard and the
    // seconds a row lasts in the rows heard so far (0 before any).
    heard() {
      const info = audio.heardInfo();
      const frame = audio.heardFrame();
      let rowSeconds = 0;
      const starts = audio.starts;
      if (starts.length >= 6) {
        const last = starts.length - 3;
        const rows = starts[last + 1] * 64 + starts[last + 2];
        if (rows > 0) rowSeconds = starts[last] / rows / kRate;
      }
      return { ...info, seconds: Number.isNaN(frame) ? 0 : Math.max(0, frame) / kRate, rowSeconds };
    },
    setVolume(volume, muted) {
      audio.volume = volume;
      audio.muted = muted;
      audio.applyVolume();
    },
    on(listener) { listeners.push(listener); },
  };

  globalThis.vgashow = {
    start: () => start(),
    scenes: () => Array.from(document.querySelectorAll('#scenes button'), (button) => button.dataset.from),
    position: () => audio.heardInfo().position,
    row: () => audio.heardInfo().row,
    mode: () => mode,
    lines: () => lines.slice(),
    rowStarts: () => audio.starts.slice(),
    sound: () => soundState(),
    figures: () => Object.assign({
      // How far the sound rendered lies ahead of the sound heard, in ms.
      heardBehindRenderedMs: audio.context && audio.startFrame !== null
        ? ((audio.context.currentTime * kRate - audio.startFrame) - audio.heardFrame()) / kRate * 1000 : null,
      // Gecko's as the page last asked for it (see outputStamp).
      outputLatency: audio.context ? (kGecko ? audio.latency : audio.context.outputLatency || 0) : null,
      baseLatency: audio.context ? audio.context.baseLatency : null,
      sampleRate: audio.context ? audio.context.sampleRate : null,
      // The paint delay the show counts in now, and its parts.
      paintDelayMs: paintDelayMs(),
      framePeriodMs: frameTiming.periodMs,
      frameWaitMs: frameTiming.waitMs,
      frameRenderMs: frameTiming.renderMs,
      frameLagMs: frameTiming.lagMs,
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
