// The AudioWorklet's global scope lacks two things the runtime reaches for:
// a clock and a source of random bytes. The player needs neither for its
// sound (no dither), so a plain clock and a fixed sequence stand in.
if (typeof globalThis.performance === 'undefined') {
  globalThis.performance = { now: () => Date.now() };
}
if (typeof globalThis.crypto === 'undefined') {
  let state = 0x2545f491;
  globalThis.crypto = {
    getRandomValues(array) {
      for (let n = 0; n < array.length; ++n) {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        array[n] = state;
      }
      return array;
    },
  };
}
