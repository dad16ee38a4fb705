// The page's silent output: the music player's own processor (the script
// the AudioWorklet runs) run on the page's main thread and driven by a timer
// on the page's clock, for a browser whose sound output will not start. The
// player finds the same rows in the same module, and the show follows them
// on the same timeline as it would hear them; nothing sounds.
//
// The processor's script expects what an AudioWorkletGlobalScope offers: a
// base class with a message port, registerProcessor and the frame counter
// currentFrame. They are put on the page's global object once, before the
// script is loaded, and the port is a MessageChannel's, so that the page
// speaks to the processor exactly as it speaks to the worklet's.
'use strict';

globalThis.VgashowSilentOutput = (() => {
  const kRate = 44100;
  const kQuantumFrames = 128;
  // How far ahead of the page's clock the player renders, as a device's
  // buffer would: enough for a late timer.
  const kLeadMs = 250;
  const kPumpMs = 10;
  let processorClass = null;
  let nextPort = null;

  function loadProcessor(url) {
    if (processorClass) return processorClass;
    processorClass = new Promise((resolve, reject) => {
      const registered = {};
      globalThis.AudioWorkletProcessor = class {
        constructor() { this.port = nextPort; }
      };
      globalThis.registerProcessor = (name, processor) => { registered[name] = processor; };
      globalThis.currentFrame = 0;
      globalThis.sampleRate = kRate;
      const script = document.createElement('script');
      script.src = url;
      script.onload = () => {
        if (registered['vgashow-player']) resolve(registered['vgashow-player']);
        else reject(new Error(`${url} holds no player`));
      };
      script.onerror = () => reject(new Error(`${url} could not be loaded`));
      document.head.appendChild(script);
    });
    processorClass.catch(() => { processorClass = null; });
    return processorClass;
  }

  // Opens a silent output over the player's bytes; `now` is the page's clock
  // in ms. Returns the port to the processor, the output's time in seconds
  // and close().
  async function open(wasm, now) {
    const Processor = await loadProcessor('vgashow-player.js');
    // Compiled asynchronously: a browser may refuse a large synchronous
    // compile on the main thread.
    // A runtime built for a shell takes a global print() for the console's
    // own methods, and a page's window.print is one: the console is put back.
    const { log, warn, error } = console;
    const pending = globalThis.createVgashowPlayer({ wasmBinary: wasm, print() {}, printErr() {} });
    Object.assign(console, { log, warn, error });
    const runtime = await pending;
    Object.assign(console, { log, warn, error });
    if (typeof runtime._player_create !== 'function') throw new Error('the player did not start');
    class SilentProcessor extends Processor {
      instantiate() { return runtime; }
    }
    const channel = new MessageChannel();
    nextPort = channel.port2;
    const processor = new SilentProcessor({ processorOptions: {} });
    nextPort = null;
    const outputs = [[new Float32Array(kQuantumFrames), new Float32Array(kQuantumFrames)]];
    const startedMs = now();
    let processed = 0;
    const pump = () => {
      const due = (now() - startedMs + kLeadMs) / 1000 * kRate;
      while (processed < due) {
        globalThis.currentFrame = processed;
        processor.process([], outputs);
        processed += kQuantumFrames;
      }
    };
    const timer = setInterval(pump, kPumpMs);
    return {
      port: channel.port1,
      seconds: () => (now() - startedMs) / 1000,
      close() {
        clearInterval(timer);
        channel.port1.close();
      },
    };
  }

  return { open };
})();
