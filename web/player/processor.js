// The AudioWorklet processor of the page's music: the player (compiled from
// module_player.cpp, its runtime just above in this file) renders blocks of
// 1,024 frames, which go out 128 at a time. It keeps kAheadBlocks blocks
// rendered beyond the one going out, so that the page knows each row start
// about 0.2 s before it is heard: a wait for a row then sleeps until it,
// instead of looking again every few milliseconds for a start not yet
// rendered. The frames go out in the same order whenever they are rendered. The processor tells the page the
// context frame at which the play's frame 0 goes out ('started') and, with
// every block, the row starts found in it and the frames rendered so far
// ('block'). A play that begins at a row ('play' with `from`) renders
// silently up to that row's start, a slice at each call, sends the row
// starts found on the way ('skipped'), and holds its sound until 'go'; its
// 'started' counts the play's frame 0 back from the first frame it sends
// out. A play that begins at a frame ('play' with `from.frame`) renders
// silently up to it in the same way: the page's silent output takes over a
// play there when the sound output stops mid-show. processorOptions: `wasm` (the player's bytes) and, for a run with no
// page behind it, `module` (a module's bytes) to load and play at once.
const kBlockFrames = 1024;
const kAheadBlocks = 8;
// What the player's skip answers while it has not got there yet, the blocks
// it renders a call and how long a slice of a skip may take.
const kSkipGoesOn = -2;
const kSkipBlocks = 2;
const kSliceMs = 2;

class VgashowPlayerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.wasm = null;
    this.player = 0;
    this.playing = false;
    this.offset = 0;
    this.startFrame = -1;
    this.firstFrame = 0;
    this.holding = false;
    this.skipping = null;
    // The blocks rendered and not yet gone out, oldest first: a ring of
    // copies, since the player renders every block into the same memory.
    this.ring = Array.from({ length: kAheadBlocks + 1 }, () => [new Float32Array(kBlockFrames), new Float32Array(kBlockFrames)]);
    this.first = 0;
    this.queued = 0;
    this.port.onmessage = (event) => this.receive(event.data);
    const settings = options.processorOptions || {};
    try {
      this.wasm = this.instantiate(settings.wasm);
      this.player = this.wasm._player_create();
    } catch (error) {
      this.port.postMessage({ type: 'failed', message: String(error && error.message || error) });
      return;
    }
    this.port.postMessage({ type: 'ready' });
    if (settings.module) {
      const handle = this.load(new Uint8Array(settings.module));
      if (handle >= 0) this.play(handle);
    }
  }

  // The player's runtime, instantiated at once: the worklet may compile
  // synchronously, and a processor that is ready when it is made loses no
  // frames of an offline run.
  instantiate(bytes) {
    const settings = {
      wasmBinary: bytes,
      print: () => {},
      printErr: () => {},
      instantiateWasm(imports, receive) {
        const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
        receive(instance);
        return instance.exports;
      },
    };
    createVgashowPlayer(settings);
    if (typeof settings._player_create !== 'function') throw new Error('the player did not start');
    return settings;
  }

  load(bytes) {
    const wasm = this.wasm;
    const at = wasm._player_buffer(this.player, bytes.length);
    wasm.HEAPU8.set(bytes, at);
    const handle = wasm._player_load(this.player);
    const message = wasm.UTF8ToString(wasm._player_message(this.player));
    this.port.postMessage({ type: 'loaded', handle, message });
    return handle;
  }

  play(handle, from) {
    const wasm = this.wasm;
    this.playing = wasm._player_play(this.player, handle) !== 0;
    this.offset = 0;
    this.first = 0;
    this.queued = 0;
    this.startFrame = -1;
    this.firstFrame = 0;
    this.holding = false;
    this.skipping = null;
    if (!this.playing) {
      const message = wasm.UTF8ToString(wasm._player_message(this.player));
      this.port.postMessage({ type: 'failed', message });
      return;
    }
    if (from) this.skip(from);
  }

  // The skip goes on in slices, one at each call of process() (see
  // skipSlice), and ends with 'skipped'.
  skip(from) {
    this.skipping = { from, starts: [] };
  }

  // A slice of the skip: blocks of kSkipBlocks until about kSliceMs have
  // passed, so that no call keeps the browser's audio thread long, where a
  // call is due every 2.9 ms: a whole skip into the last scene is over half
  // a second of work.
  skipSlice() {
    const wasm = this.wasm;
    const { from, starts } = this.skipping;
    const began = Date.now();
    let frame = kSkipGoesOn;
    while (frame === kSkipGoesOn) {
      frame = from.frame === undefined
        ? wasm._player_skip(this.player, from.order, from.row, from.end, kSkipBlocks) : this.renderTo(from.frame);
      const words = wasm._player_start_words(this.player);
      const first = wasm._player_starts(this.player) >> 2;
      for (let n = 0; n < words; ++n) starts.push(wasm.HEAP32[first + n]);
      if (Date.now() - began >= kSliceMs) break;
    }
    if (frame === kSkipGoesOn) return;
    this.skipping = null;
    const rendered = wasm._player_rendered_frames(this.player);
    if (frame >= 0) {
      this.queueBlock();
      this.offset = frame - (rendered - kBlockFrames);
      this.firstFrame = frame;
      this.holding = true;
    } else {
      this.playing = false;
    }
    const words = Int32Array.from(starts);
    this.port.postMessage({ type: 'skipped', frame, rendered, starts: words }, [words.buffer]);
  }

  // One block on the way to `frame`: the frame once the block that holds
  // it is rendered, kSkipGoesOn before.
  renderTo(frame) {
    const wasm = this.wasm;
    wasm._player_render_block(this.player);
    return wasm._player_rendered_frames(this.player) > frame ? frame : kSkipGoesOn;
  }

  receive(message) {
    if (!this.wasm || !this.player) return;
    switch (message.type) {
      case 'load':
        this.load(new Uint8Array(message.bytes));
        break;
      case 'play':
        this.play(message.handle, message.from);
        break;
      case 'go':
        this.holding = false;
        break;
      case 'stop':
        this.playing = false;
        this.skipping = null;
        this.queued = 0;
        this.wasm._player_stop(this.player);
        break;
      case 'free':
        this.wasm._player_free(this.player, message.handle);
        break;
      case 'close':
        this.playing = false;
        this.wasm._player_destroy(this.player);
        this.player = 0;
        break;
      default:
        break;
    }
  }

  // Copies the block the player has just rendered to the end of the ring.
  queueBlock() {
    const wasm = this.wasm;
    const [left, right] = this.ring[(this.first + this.queued) % this.ring.length];
    left.set(new Float32Array(wasm.HEAPF32.buffer, wasm._player_left(this.player), kBlockFrames));
    right.set(new Float32Array(wasm.HEAPF32.buffer, wasm._player_right(this.player), kBlockFrames));
    ++this.queued;
  }

  renderBlock() {
    const wasm = this.wasm;
    wasm._player_render_block(this.player);
    const words = wasm._player_start_words(this.player);
    const first = wasm._player_starts(this.player) >> 2;
    const starts = wasm.HEAP32.slice(first, first + words);
    this.queueBlock();
    const rendered = wasm._player_rendered_frames(this.player);
    this.port.postMessage({ type: 'block', rendered, starts }, [starts.buffer]);
  }

  process(inputs, outputs) {
    if (this.skipping && this.playing && this.player) this.skipSlice();
    if (!this.playing || !this.player || this.holding || this.skipping) return true;
    const output = outputs[0];
    const left = output[0];
    const right = output.length > 1 ? output[1] : null;
    if (this.startFrame < 0) {
      this.startFrame = currentFrame;
      this.port.postMessage({ type: 'started', contextFrame: currentFrame - this.firstFrame });
    }
    let done = 0;
    while (done < left.length) {
      if (this.queued === 0) this.renderBlock();
      const [blockLeft, blockRight] = this.ring[this.first];
      const count = Math.min(left.length - done, kBlockFrames - this.offset);
      left.set(blockLeft.subarray(this.offset, this.offset + count), done);
      if (right) right.set(blockRight.subarray(this.offset, this.offset + count), done);
      done += count;
      this.offset += count;
      if (this.offset >= kBlockFrames) {
        this.offset = 0;
        this.first = (this.first + 1) % this.ring.length;
        --this.queued;
      }
    }
    // One block at most a call, so that no call takes much longer than the
    // others.
    if (this.queued <= kAheadBlocks) this.renderBlock();
    return true;
  }
}

registerProcessor('vgashow-player', VgashowPlayerProcessor);
