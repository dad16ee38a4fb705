// The player's controls around the show: the start with its flash warning
// (asked as a question where the system wants reduced motion), pause and
// resume, mute and volume, full screen, the scenes and the previous and next
// scene, the progress bar with the scenes marked, a link to the row heard
// now, the status line, the picture's size and the Media Session. Keys:
// Enter or Space starts; during the show Space or K pauses and resumes, M
// mutes, F is full screen, the arrow keys go to the previous or next scene,
// Tab moves between the controls; other keys go to the show, which ignores
// them.
'use strict';

(() => {
  const player = globalThis.vgashowPlayer;
  // Where each scene begins, [position, name]: the position at which its
  // first picture shows (the build writes in the show's own table).
  const kScenes = JSON.parse('@VGASHOW_SCENES@');
  const kRowsPerPosition = 64;
  const byId = (id) => document.getElementById(id);
  const stage = byId('stage');
  const screen = byId('screen');
  const canvas = byId('picture');
  const consoleBox = byId('console');
  const startBox = byId('start');
  const startButton = byId('start-button');
  const pauseButton = byId('pause');
  const previousButton = byId('previous');
  const nextButton = byId('next');
  const muteButton = byId('mute');
  const volumeInput = byId('volume');
  const fullscreenButton = byId('fullscreen');
  const linkButton = byId('copy-link');
  const againButton = byId('again');
  const scenesBox = byId('scenes');
  const statusBox = byId('status');
  const progress = byId('progress');
  const progressFill = byId('progress-fill');
  const timeBox = byId('time');
  const reducedMotion = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  let mode = 'text';
  let currentScene = -1;
  let soundNote = '';

  function setStatus(text) {
    if (statusBox.textContent !== text) statusBox.textContent = text;
  }

  // ---- size: a whole-number scale of the picture in device pixels when
  // one fits the stage, else the largest 4:3 area (nearest pixels).
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const width = Math.floor(room.width * ratio);
    const height = Math.floor(room.height * ratio);
    const fit = Math.max(4, Math.min(width, Math.floor(height * 4 / 3)));
    const pictureWidth = mode === 'text' ? 640 : canvas.width;
    const scale = Math.floor(fit / pictureWidth);
    const across = scale >= 1 ? scale * pictureWidth : fit - (fit % 4);
    screen.style.width = `${across / ratio}px`;
    screen.style.height = `${across * 3 / 4 / ratio}px`;
  }
  new ResizeObserver(layout).observe(stage);
  window.addEventListener('resize', layout);

  // ---- scenes
  kScenes.forEach(([position, name], n) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = String(n + 1);
    button.setAttribute('aria-label', `Scene ${n + 1}: ${name}`);
    button.title = `${name} (position ${position})`;
    button.dataset.from = position === 0 ? '' : `${position}:0`;
    button.addEventListener('click', () => startShow(button.dataset.from));
    scenesBox.appendChild(button);
  });
  const sceneButtons = Array.from(scenesBox.children);
  const lastPosition = player.lastPosition;
  for (const [position] of kScenes) {
    const mark = document.createElement('span');
    mark.className = 'mark';
    mark.style.left = `${(position / lastPosition) * 100}%`;
    progress.appendChild(mark);
  }

  function sceneAt(position) {
    let found = 0;
    kScenes.forEach(([start], n) => { if (start <= position) found = n; });
    return found;
  }
  function markScene(index) {
    if (index === currentScene) return;
    currentScene = index;
    canvas.setAttribute('aria-label', index < 0 ? "The show's picture"
      : `The show's picture: scene ${index + 1}, ${kScenes[index][1]}`);
    sceneButtons.forEach((button, n) => {
      if (n === index) button.setAttribute('aria-current', 'true');
      else button.removeAttribute('aria-current');
    });
  }

  function clock(seconds) {
    const whole = Math.max(0, Math.floor(seconds));
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
  }

  // The progress and the current scene, from the row heard now.
  function follow() {
    if (player.running()) {
      const heard = player.heard();
      const rows = heard.position * kRowsPerPosition + heard.row;
      const fraction = Math.min(1, rows / (lastPosition * kRowsPerPosition));
      progress.setAttribute('aria-valuenow', String(Math.round(fraction * 100)));
      const total = heard.rowSeconds * lastPosition * kRowsPerPosition;
      const text = `${clock(heard.seconds)} / ${clock(total)}`;
      // Drawn with the show's next picture, not in a frame of its own.
      globalThis.vgashowPage.withNextPicture('progress', () => {
        progressFill.style.width = `${fraction * 100}%`;
        if (timeBox.textContent !== text) timeBox.textContent = text;
      });
      progress.setAttribute('aria-valuetext', `${text}, scene ${sceneAt(heard.position) + 1}`);
      if (heard.seconds > 0) markScene(sceneAt(heard.position));
    }
    setTimeout(follow, 100);
  }
  follow();

  // ---- start
  if (reducedMotion) {
    byId('motion').hidden = false;
    startButton.textContent = 'Start the show anyway';
  }
  let asked = !reducedMotion;
  function startShow(from) {
    asked = true;
    startBox.hidden = true;
    againButton.hidden = true;
    player.start(from);
  }
  startButton.addEventListener('click', () => startShow());
  againButton.addEventListener('click', () => startShow());
  // Until the viewer has answered the question, a scene waits for it too.
  for (const button of sceneButtons) {
    button.addEventListener('click', (event) => {
      if (!asked) event.stopImmediatePropagation();
    }, { capture: true });
  }

  // ---- pause, sound, full screen, link
  function togglePause() {
    if (!player.running()) return;
    if (player.paused()) player.resume();
    else player.pause();
  }
  pauseButton.addEventListener('click', togglePause);

  function applyVolume() {
    const muted = muteButton.getAttribute('aria-pressed') === 'true';
    player.setVolume(Number(volumeInput.value) / 100, muted);
  }
  function toggleMute() {
    const muted = muteButton.getAttribute('aria-pressed') !== 'true';
    muteButton.setAttribute('aria-pressed', String(muted));
    muteButton.textContent = muted ? 'Unmute' : 'Mute';
    applyVolume();
  }
  muteButton.addEventListener('click', toggleMute);
  volumeInput.addEventListener('input', applyVolume);

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    layout();
  });

  function goToScene(step) {
    if (!player.running() || currentScene < 0) return;
    const index = Math.max(0, Math.min(kScenes.length - 1, currentScene + step));
    startShow(sceneButtons[index].dataset.from);
  }
  previousButton.addEventListener('click', () => goToScene(-1));
  nextButton.addEventListener('click', () => goToScene(1));

  // The address of the row heard now, as a start point.
  function momentLink() {
    const heard = player.heard();
    const url = new URL(location.href);
    url.search = `?from=${heard.position}:${heard.row}`;
    return url.href;
  }
  linkButton.addEventListener('click', async () => {
    const link = momentLink();
    try {
      // A browser may leave the write waiting on a permission for ever.
      await Promise.race([navigator.clipboard.writeText(link),
        new Promise((_, reject) => setTimeout(() => reject(new Error('no answer')), 1000))]);
      setStatus(`Copied a link to this moment: ${link}`);
    } catch {
      setStatus(`A link to this moment: ${link}`);
    }
  });

  // ---- keys
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const target = event.target instanceof Element ? event.target : null;
    const onControl = target && target.closest('button, input, a, select, textarea');
    const key = event.key;
    if (!player.running()) {
      // Before the show (and after it), Enter or Space starts it, unless a
      // question waits for its button or a control has the key.
      if ((key === 'Enter' || key === ' ') && !onControl && !startBox.hidden && asked && !player.starting()) {
        event.preventDefault();
        startShow();
      }
      return;
    }
    if (player.soundState() === 'held' && (key === ' ' || key === 'Enter')) {
      event.preventDefault();
      player.resume();
      return;
    }
    switch (key) {
      case ' ':
        if (onControl) return;
        event.preventDefault();
        togglePause();
        return;
      case 'k': case 'K':
        event.preventDefault();
        togglePause();
        return;
      case 'm': case 'M':
        event.preventDefault();
        toggleMute();
        return;
      case 'f': case 'F':
        event.preventDefault();
        toggleFullscreen();
        return;
      case 'ArrowLeft': case 'ArrowRight':
        if (target && target.matches('input')) return;
        event.preventDefault();
        goToScene(key === 'ArrowLeft' ? -1 : 1);
        return;
      case 'Tab': case 'Enter': case 'Escape': case 'Shift': case 'F11':
        return;
      default:
        // The show holds the keyboard: a key that reaches it does nothing.
        if (player.holdingKeys()) event.preventDefault();
    }
  });
  // A click anywhere resumes a sound the browser stopped.
  document.addEventListener('click', () => {
    if (player.running() && player.soundState() === 'held') player.resume();
  });

  // ---- Media Session: the system's media keys pause and resume.
  const media = navigator.mediaSession;
  if (media && typeof MediaMetadata !== 'undefined') {
    media.metadata = new MediaMetadata({ title: 'vgashow', artist: 'vgashow', album: 'The default show' });
    const handle = (action, handler) => { try { media.setActionHandler(action, handler); } catch { /* not offered */ } };
    handle('play', () => { if (player.running()) player.resume(); else if (asked) startShow(); });
    // Before the music plays there is nothing for a media key to pause.
    handle('pause', () => { if (player.running() && player.heard().seconds > 0) player.pause(); });
    handle('previoustrack', () => goToScene(-1));
    handle('nexttrack', () => goToScene(1));
  }
  function mediaState(state) {
    if (media) media.playbackState = state;
  }

  // ---- what the show tells
  function soundStatus(state) {
    if (state === 'silent') soundNote = 'no sound output: the music plays silently';
    if (state === 'paused') return 'Paused: Space, K or the Play button goes on.';
    if (state === 'held') return 'The browser has stopped the sound: click or press Space to go on.';
    return soundNote;
  }
  function running(on) {
    pauseButton.disabled = !on;
    previousButton.disabled = !on;
    nextButton.disabled = !on;
    linkButton.disabled = !on;
  }
  player.on((what, detail) => {
    switch (what) {
      case 'mode':
        mode = detail === 'text' ? 'text' : 'picture';
        consoleBox.hidden = mode !== 'text';
        canvas.classList.toggle('text', mode === 'text');
        layout();
        break;
      case 'starting':
        soundNote = '';
        markScene(-1);
        globalThis.vgashowPage.withNextPicture('progress', () => { progressFill.style.width = '0'; });
        setStatus('');
        break;
      case 'started':
        running(true);
        againButton.hidden = true;
        startBox.hidden = true;
        mediaState('playing');
        break;
      case 'sound': {
        const paused = detail === 'paused' || detail === 'held';
        pauseButton.textContent = paused ? 'Play' : 'Pause';
        pauseButton.setAttribute('aria-label', paused ? 'Play' : 'Pause');
        mediaState(paused ? 'paused' : 'playing');
        setStatus(soundStatus(detail));
        break;
      }
      case 'ended': {
        running(false);
        againButton.hidden = false;
        pauseButton.textContent = 'Pause';
        mediaState('none');
        let ending = `The show has ended (exit code ${detail.exitCode}).`;
        if (detail.exitCode !== 0) {
          // The program's own words (as the window gives them), after the
          // files the server did not have.
          ending = `${detail.missing.map((text) => `${text}. `).join('')}${detail.words} (exit code ${detail.exitCode})`;
        } else if (soundNote) {
          ending += ' The music played silently: no sound output.';
        }
        setStatus(ending);
        break;
      }
      case 'failed':
        if (!player.running()) {
          running(false);
          startBox.hidden = false;
        }
        setStatus(detail);
        break;
      default:
        break;
    }
  });

  const problem = player.pageProblem() || player.startPointProblem(player.addressStart());
  if (problem) setStatus(problem);
  layout();
  startButton.focus();

  // Offline after the first visit, from whatever folder the page is in.
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('vgashow-offline.js').catch(() => {});
  }
})();
