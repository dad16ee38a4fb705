// Sets the page's music player against the native sound: the player's own
// script and WebAssembly from out/web (the processor that runs in the
// page's AudioWorklet, here driven block by block by node's WebAssembly)
// play the module, and their first SECONDS of samples are compared with a
// WAV that `vgashow-render --wav` wrote of the same module, after the
// render's leading silence (the start-up pauses before the music). Prints
// the frames compared, how many samples differ and the largest difference,
// and ends with code 1 when any differs.
//
//   node measure/page_sound.js SITE_FOLDER REFERENCE.wav [SECONDS]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const kQuantum = 128;

function readWav(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.toString('latin1', 0, 4) !== 'RIFF') throw new Error(`${file}: not a RIFF file`);
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'data') {
      const length = Math.min(size, bytes.length - at - 8) >> 1;
      return new Int16Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + length * 2));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// The processor as the worklet's global scope would make it: the player's
// script defines and registers it; a message port that only collects.
function makeProcessor(site, moduleBytes) {
  const context = { console, WebAssembly, Math, Date, globalThis: null };
  context.globalThis = context;
  let Processor = null;
  context.AudioWorkletProcessor = class {
    constructor() { this.port = { postMessage: () => {}, onmessage: null }; }
  };
  context.registerProcessor = (name, type) => { Processor = type; };
  context.currentFrame = 0;
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(site, 'vgashow-player.js'), 'utf8'), context,
    { filename: 'vgashow-player.js' });
  if (!Processor) throw new Error('the player script registered no processor');
  const wasm = fs.readFileSync(path.join(site, 'vgashow-player.wasm'));
  const processor = vm.runInContext('(type, options) => new type(options)', context)(
    Processor, { processorOptions: { wasm: new Uint8Array(wasm).buffer, module: new Uint8Array(moduleBytes).buffer } });
  return { processor, context };
}

function main() {
  const [site, wavPath, secondsText] = process.argv.slice(2);
  if (!site || !wavPath) {
    console.error('usage: node measure/page_sound.js SITE_FOLDER REFERENCE.wav [SECONDS]');
    process.exit(2);
  }
  const seconds = Number(secondsText || 30);
  const reference = readWav(wavPath);
  let first = 0;
  while (first < reference.length && reference[first] === 0) ++first;
  first -= first % 2;
  const frames = Math.floor(seconds * 44100);
  if (reference.length - first < frames * 2) throw new Error(`${wavPath}: shorter than ${seconds} s of music`);

  const { processor, context } = makeProcessor(site, fs.readFileSync(path.join(site, 'soitanto.dat')));
  const left = new Float32Array(kQuantum);
  const right = new Float32Array(kQuantum);
  const played = new Int16Array(frames * 2);
  for (let done = 0; done < frames; done += kQuantum) {
    context.currentFrame = done;
    processor.process([], [[left, right]]);
    for (let n = 0; n < kQuantum && done + n < frames; ++n) {
      // The player's floats are its 16-bit samples over 32,768, exactly.
      played[2 * (done + n)] = Math.round(left[n] * 32768);
      played[2 * (done + n) + 1] = Math.round(right[n] * 32768);
    }
  }
  // The music's first sound in the player's output: the render's silence
  // before it is the start-up's.
  let playedFirst = 0;
  while (playedFirst < played.length && played[playedFirst] === 0) ++playedFirst;
  playedFirst -= playedFirst % 2;
  const offset = first - playedFirst;
  let differing = 0;
  let largest = 0;
  const compared = frames * 2 - playedFirst;
  for (let n = playedFirst; n < frames * 2; ++n) {
    const difference = Math.abs(played[n] - reference[n + offset]);
    if (difference !== 0 && differing++ < 5) console.log(`differs at sample ${n}: ${played[n]} against ${reference[n + offset]}`);
    largest = Math.max(largest, difference);
  }
  console.log(`sound: ${seconds} s of the player (${frames} frames, its first sound at frame ${playedFirst / 2}) `
    + `against the render from its frame ${offset / 2}: ${differing} of ${compared} samples differ, largest difference ${largest}`);
  process.exit(differing === 0 ? 0 : 1);
}

main();
