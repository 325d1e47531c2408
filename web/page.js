// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the game: the canvas, the sound, the buttons and what is
// shown over the picture. Built into retrace.js ahead of Emscripten's own
// code; the game and its host run in the WebAssembly and call RetracePage
// through src/host/web/page_bridge.cpp.
//
// For tests and measurements: window.retraceTrace() returns the trace kept
// with trace=1 (the native --trace text), window.retraceReplay() what Save
// replay saves (the native --record text), window.retraceStatus() what the
// page is doing.
var RetracePage = (function () {
  "use strict";

  const CHIP_RATE = 49716;
  const STATES = ["loading", "running", "paused", "ended", "stopped", "fatal", "failed"];
  const SCREEN_W = 320, SCREEN_H = 200;
  // The audio worklet's queue (ms of sound): what it holds before it plays,
  // and the lowest level it keeps it at, to start with and at least (it
  // grows after a gap in the sound and shrinks while all goes well). A
  // frame's sound arrives once per animation frame, every 17 ms at 60 Hz.
  const AUDIO_START_MS = 20, AUDIO_MARGIN_MS = 10, AUDIO_MIN_MARGIN_MS = 4;

  const screen = document.querySelector("canvas"); // the game's canvas, 320 x 200 (the screen itself)
  const picture = document.getElementById("picture"); // what is shown: the screen scaled by the window's rule
  const stage = document.getElementById("stage");
  const overlay = document.getElementById("overlay");
  const notes = document.getElementById("notes");
  const helpText = document.getElementById("help");
  const soundButton = document.getElementById("sound");
  const pauseButton = document.getElementById("pause");
  const fullscreenButton = document.getElementById("fullscreen");
  const controlsButton = document.getElementById("controls");
  const replayButton = document.getElementById("replay");
  const screenContext = screen.getContext("2d", { alpha: false });
  const pictureContext = picture.getContext("2d", { alpha: false });

  const status = {
    state: "loading", refresh: -1, frames: 0, shownAt: null, reason: "",
    audio: "none", muted: false, underruns: 0, latencyMs: null, latencyMaxMs: null,
    latencySamples: 0, baseLatencyMs: null, outputLatencyMs: null, queueMs: null, marginMs: null, volume: 100,
    offline: "none",
  };
  // An ImageData over the game's picture in the WebAssembly's memory. When
  // the memory grows its buffer is replaced and every view over the old one
  // is empty: the view is made again over the new buffer.
  let image = null;
  let imageAddress = 0;
  let scaled = null;       // the same over the scaled picture
  let pictureWidth = 0, pictureHeight = 0; // its size in the display's pixels

  // Touch controls show on a touch screen, unless the player hid them.
  const touchScreen = navigator.maxTouchPoints > 0 ||
    (typeof matchMedia === "function" && matchMedia("(any-pointer: coarse)").matches);

  // --- storage (a browser may refuse it: private windows, settings) ---
  const store = {
    get(key) { try { return window.localStorage.getItem(key); } catch (e) { return null; } },
    // False when it is not kept (no room, storage not allowed).
    set(key, value) { try { window.localStorage.setItem(key, value); return true; } catch (e) { return false; } },
  };
  status.muted = store.get("retrace.muted") === "1";
  // This tab's: a recording opened or dropped, for the reload that watches it.
  const sessionStore = {
    get(key) { try { return window.sessionStorage.getItem(key); } catch (e) { return null; } },
    set(key, value) { try { window.sessionStorage.setItem(key, value); return true; } catch (e) { return false; } },
  };
  const DROPPED = "dropped:", DROPPED_ITEM = "retrace.replay", DROPPED_NAME_ITEM = "retrace.replay.name";
  const REPLAY_MOST = 64 * 1024 * 1024;  // the largest script the program reads

  // --- the picture ---
  // The largest 4:3 picture that fits, in the display's own pixels, drawn
  // by the game's WebAssembly with the window's scaling rule (whole
  // multiples crisp, other sizes from the next whole multiple filtered
  // down) and shown pixel for pixel. With the touch controls: in portrait
  // the picture across the whole width with the controls below it, in
  // landscape as high as the screen with the controls beside it.
  const CONTROLS_MIN_HEIGHT = 170, CONTROLS_MIN_WIDTH = 130; // CSS pixels left for the thumbs
  function touchShown() { return document.body.classList.contains("touch"); }
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    let availableWidth, availableHeight;
    if (touchShown()) {
      const style = getComputedStyle(document.body);
      const across = document.documentElement.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const down = document.documentElement.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      if (down >= across) {
        availableWidth = across;
        availableHeight = down - CONTROLS_MIN_HEIGHT - document.getElementById("bar").offsetHeight;
      } else {
        availableWidth = across - 2 * CONTROLS_MIN_WIDTH;
        availableHeight = down;
      }
    } else {
      const box = stage.getBoundingClientRect(); // not clientWidth: that is rounded, perhaps up
      availableWidth = box.width;
      availableHeight = box.height;
    }
    const width = Math.max(1, Math.floor(availableWidth * ratio));
    const height = Math.max(1, Math.floor(availableHeight * ratio));
    let w, h;
    if (width * 3 <= height * 4) { w = width; h = Math.round(width * 3 / 4); }
    else { h = height; w = Math.round(height * 4 / 3); }
    picture.style.width = (w / ratio) + "px";
    picture.style.height = (h / ratio) + "px";
    if (w !== pictureWidth || h !== pictureHeight) {
      pictureWidth = w; pictureHeight = h;
      picture.width = w; picture.height = h;
      scaled = null;
      // Drawn again at once from the last screen, even when no refresh comes.
      // (Not before the WebAssembly is there: it draws at its first frame.)
      try { if (typeof _retrace_page_resized === "function") _retrace_page_resized(); } catch (e) { /* not yet */ }
    }
  }
  function showPicture(address, width, height, x, y, w, h) {
    if (width !== picture.width || height !== picture.height) return; // a size since given up
    if (!scaled || scaled.address !== address || scaled.image.data.buffer !== HEAPU8.buffer ||
        scaled.image.width !== width || scaled.image.height !== height) {
      scaled = { address: address,
                 image: new ImageData(new Uint8ClampedArray(HEAPU8.buffer, address, width * height * 4), width, height) };
    }
    pictureContext.putImageData(scaled.image, 0, 0, x, y, w, h);
  }

  // Only the part of the picture that changed is drawn: the browser then
  // composes only that part of the page again.
  function showFrame(address, refresh, x, y, w, h) {
    if (!image || imageAddress !== address || image.data.buffer !== HEAPU8.buffer) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, address, SCREEN_W * SCREEN_H * 4), SCREEN_W, SCREEN_H);
      imageAddress = address;
    }
    if (w > 0 && h > 0) {
      screenContext.putImageData(image, 0, 0, x, y, w, h);
    }
    status.refresh = refresh;
    if (status.frames++ === 0) {
      status.shownAt = performance.now();
      // The sound is set up once the first picture is out, so that it does
      // not hold the picture back; so is the keeping of the page's files for
      // offline play.
      setTimeout(setUpAudio, 0);
      setTimeout(keepFiles, 0);
    }
  }

  // --- what is shown over the picture ---
  function setState(state, text) {
    const name = STATES[state] || "running";
    status.state = name;
    status.reason = text;
    let message = "";
    switch (name) {
      case "loading": message = "Loading " + text + " …"; break;
      case "paused": message = text; break;  // the port's own words: why, and how to go on
      case "ended":
        message = (touchShown() ? "Thanks for playing! Tap to play again."
                                : "Thanks for playing! Press any key or click to play again.") +
                  (Number(text) > 0 ? "\nBest score: " + text : "");
        break;
      case "fatal": message = text + (touchShown() ? "\n\n(tap to go on)" : "\n\n(a key or a click goes on)"); break;
      case "failed": message = "The page cannot start: " + text; break;
      default: break;
    }
    overlay.textContent = message;
    overlay.hidden = message === "";
    document.body.dataset.state = name;
    pauseButton.textContent = name === "paused" ? "Go on" : "Pause";
    pauseButton.disabled = name !== "running" && name !== "paused";
    pauseControl.textContent = name === "paused" ? "Go on" : "Pause";
    pauseControl.setAttribute("aria-label", name === "paused" ? "Go on" : "Pause");
    // A recording once a run has begun: during it, and after its end.
    if (name === "running") replayButton.disabled = false;
  }

  // What the port says besides: a message and the key help at the foot of
  // the picture while they show (fading out as they go), and the keys in
  // force in the bar.
  function showNotes(message, messageOpacity, help, helpOpacity) {
    notes.replaceChildren();
    const lines = [{ text: message, opacity: messageOpacity }, { text: help, opacity: helpOpacity }];
    for (const l of lines) {
      if (!l.text || l.opacity <= 0) continue;
      const line = document.createElement("div");
      line.textContent = l.text;
      line.style.opacity = String(l.opacity / 255);
      notes.appendChild(line);
    }
    notes.hidden = notes.childElementCount === 0;
  }
  function showKeyHelp(text) { helpText.textContent = text; }

  // --- waiting for the browser ---
  let frameWake = null, soonWake = null, eventWake = null;
  const soonChannel = new MessageChannel();
  soonChannel.port1.onmessage = function () {
    const w = soonWake; soonWake = null;
    if (w) w(performance.now());
  };
  function waitFrame(soon, wakeUp) {
    if (soon) { soonWake = wakeUp; soonChannel.port2.postMessage(0); return; }
    frameWake = wakeUp;
    requestAnimationFrame(function (time) { const w = frameWake; frameWake = null; if (w) w(time); });
  }
  function waitEvent(wakeUp) { eventWake = wakeUp; }
  // Called from inside an event's handler in the WebAssembly: the game goes
  // on once that handler has returned.
  function wake() {
    if (!eventWake) return;
    Promise.resolve().then(function () { const w = eventWake; eventWake = null; if (w) w(); });
  }

  // A file of the page's own origin, its bytes as they are; or the reason
  // it cannot be had, as UTF-8.
  async function fetchBytes(path) {
    const failed = function (text) { return { ok: false, bytes: new TextEncoder().encode(text) }; };
    // A recording opened or dropped on the page: kept in this tab for the reload that watches it.
    if (path.startsWith(DROPPED)) {
      const text = sessionStore.get(DROPPED_ITEM);
      if (text === null || sessionStore.get(DROPPED_NAME_ITEM) !== path) return failed("no longer kept in this tab; open it again");
      return { ok: true, bytes: new TextEncoder().encode(text) };
    }
    let url;
    try { url = new URL(path, location.href); } catch (e) { return failed("not an address"); }
    if (url.origin !== location.origin) return failed("not on this page's own origin (" + location.origin + ")");
    try {
      const response = await fetch(url, { cache: "no-cache" });
      if (!response.ok) return failed("cannot be fetched (" + response.status + " " + response.statusText + ")");
      return { ok: true, bytes: new Uint8Array(await response.arrayBuffer()) };
    } catch (e) {
      return failed("cannot be fetched (" + (e && e.message ? e.message : e) + ")");
    }
  }

  // --- the sound ---
  // An audio worklet plays the chip's samples, resampled to the context's
  // rate. The context is made once the first picture is out; browsers let
  // it run only after the user's first key or click, and then it starts.
  let audio = null; // { context, node, gain }
  let volume = 1;
  const latency = { sum: 0, count: 0, max: 0 };

  function setUpAudio() {
    if (audio || typeof AudioContext === "undefined" || typeof AudioWorkletNode === "undefined") return;
    let context;
    try { context = new AudioContext({ latencyHint: "interactive" }); } catch (e) { return; }
    audio = { context: context, node: null, gain: null };
    context.onstatechange = updateAudioStatus;
    if (status.muted) context.suspend();
    context.audioWorklet.addModule("retrace-audio.js").then(function () {
      const node = new AudioWorkletNode(context, "retrace-opl", {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: { chipRate: CHIP_RATE, startMs: AUDIO_START_MS, marginMs: AUDIO_MARGIN_MS,
                            minMarginMs: AUDIO_MIN_MARGIN_MS },
      });
      node.port.onmessage = audioReport;
      const gain = new GainNode(context, { gain: volume });
      node.connect(gain).connect(context.destination);
      audio.node = node;
      audio.gain = gain;
      updateAudioStatus();
    }, function () { status.audio = "failed"; });
    updateAudioStatus();
  }

  function updateAudioStatus() {
    if (!audio) return;
    status.audio = audio.context.state;
    status.baseLatencyMs = audio.context.baseLatency !== undefined ? audio.context.baseLatency * 1000 : null;
    status.outputLatencyMs = audio.context.outputLatency !== undefined ? audio.context.outputLatency * 1000 : null;
    soundButton.textContent = status.muted ? "Sound: off" : "Sound: on";
    soundButton.setAttribute("aria-pressed", status.muted ? "false" : "true");
  }

  // The worklet tells now and then which of the chip's samples it plays:
  // from that and the audio clock, how long after its time on the game's
  // clock a sample is heard.
  function audioReport(event) {
    const r = event.data;
    status.underruns = r.underruns;
    status.queueMs = r.fill * 1000 / CHIP_RATE;
    status.marginMs = r.marginMs;
    if (!r.playing || !audio || typeof audio.context.getOutputTimestamp !== "function") return;
    const stamp = audio.context.getOutputTimestamp();
    if (!stamp.performanceTime) return;
    const heardAt = stamp.performanceTime + (r.time - stamp.contextTime) * 1000;
    const due = r.origin + r.sample * 1000 / CHIP_RATE;
    const ms = heardAt - due;

    if (!(ms > -1000 && ms < 10000)) return;
    latency.sum += ms; latency.count++; latency.max = Math.max(latency.max, ms);
    status.latencyMs = latency.sum / latency.count;
    status.latencyMaxMs = latency.max;
    status.latencySamples = latency.count;
  }

  function audioListening() {
    return !!(audio && audio.node && audio.context.state === "running" && !status.muted);
  }
  function postAudio(samples, first, origin) {
    if (!audioListening()) return;
    const copy = new Int16Array(samples);
    audio.node.port.postMessage({ samples: copy, first: first, origin: origin }, [copy.buffer]);
  }
  function clearAudio() {
    if (audio && audio.node) audio.node.port.postMessage({ clear: true });
  }
  function audioGesture() {
    if (!audio) setUpAudio();
    if (audio && !status.muted && audio.context.state !== "running" && audio.context.state !== "closed")
      audio.context.resume().then(updateAudioStatus, function () { /* still not allowed */ });
  }
  function setMuted(muted) {
    status.muted = muted;
    store.set("retrace.muted", muted ? "1" : "0");
    if (audio) {
      if (muted) { clearAudio(); audio.context.suspend(); }
      else audioGesture();
    }
    updateAudioStatus();
  }

  // F7 and F8: the sound's level; false where the page can play no sound.
  function setVolume(percent) {
    volume = percent / 100;
    if (audio && audio.gain) audio.gain.gain.value = volume;
    status.volume = percent;
    return typeof AudioContext !== "undefined" && typeof AudioWorkletNode !== "undefined";
  }

  // --- offline ---
  function keepFiles() {
    if (!("serviceWorker" in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register("service-worker.js").then(function () {
      status.offline = "registered";
      return navigator.serviceWorker.ready;
    }).then(function () { status.offline = "kept"; }, function () { status.offline = "failed"; });
  }

  // --- the rest of the page ---
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
    else if (document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch(function () {});
  }
  function keptHighScore() {
    const v = store.get("retrace.highScore");
    return v && /^[0-9]{1,9}$/.test(v) ? Number(v) : 0;
  }
  function keepHighScore(score) { store.set("retrace.highScore", String(score)); }
  function storedSettings() { return store.get("retrace.settings") || ""; }

  // The states (a state file's bytes) kept under "retrace.state.NAME" in
  // base64. Text that is not base64 goes back as it is, and is refused as
  // a damaged state when loaded.
  function storedState(name) {
    const text = store.get("retrace.state." + name);
    if (text === null) return null;
    let binary;
    try { binary = atob(text); } catch (e) { return new TextEncoder().encode(text); }
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  function keepState(name, bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return store.set("retrace.state." + name, btoa(binary));
  }

  // --- Save replay: the recording of the game that plays, or of the last ---
  function replayText() {
    return typeof _retrace_replay_text === "function" ? UTF8ToString(_retrace_replay_text()) : "";
  }
  // retrace-YYYYMMDD-HHMMSS.txt, in local time, as the window names its captures.
  function replayName(when) {
    const two = function (n) { return String(n).padStart(2, "0"); };
    return "retrace-" + when.getFullYear() + two(when.getMonth() + 1) + two(when.getDate()) + "-" +
           two(when.getHours()) + two(when.getMinutes()) + two(when.getSeconds()) + ".txt";
  }
  function saveReplay() {
    const text = replayText();
    if (!text) return;
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
    link.download = replayName(new Date());
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    // The download has its copy by then.
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 60000);
  }
  // The best score this browser has seen, beside the game: the game's own
  // high score starts at 0 in every run, as on the PC.
  const bestText = document.getElementById("best");
  function showBest(score) {
    bestText.textContent = "Best " + String(score).padStart(4, "0");
    bestText.hidden = score <= 0;
  }

  function command(c) { if (typeof _retrace_page_command === "function") _retrace_page_command(c); }
  function control(c, down) { if (typeof _retrace_page_control === "function") _retrace_page_control(c, down ? 1 : 0); }

  // --- touch ---
  // Each control is held while any finger (or the mouse) is on it; several
  // at once (hold a direction, tap fire). They reach the game as its own
  // keys, through the same controller as the keyboard. A short touch,
  // let go before the next refresh, still reaches the game.
  const CONTROLS = { left: 1, right: 2, fire: 3, pause: 4, rewind: 6, save: 7, load: 8 };
  const TAP = 5;
  const pauseControl = document.querySelector('[data-control="pause"]');
  const holding = new Map(); // pointerId -> the control it holds
  function heldBy(name) { for (const c of holding.values()) if (c === name) return true; return false; }
  function release(event) {
    const name = holding.get(event.pointerId);
    if (name === undefined) return;
    holding.delete(event.pointerId);
    if (!heldBy(name)) control(CONTROLS[name], false);
  }
  for (const element of document.querySelectorAll("[data-control]")) {
    const name = element.dataset.control;
    element.addEventListener("pointerdown", function (e) {
      e.preventDefault();
      e.stopPropagation();
      audioGesture();
      if (element.setPointerCapture) { try { element.setPointerCapture(e.pointerId); } catch (x) { /* gone */ } }
      const before = heldBy(name);
      holding.set(e.pointerId, name);
      if (!before) control(CONTROLS[name], true);
    });
    element.addEventListener("pointerup", function (e) { audioGesture(); release(e); });
    element.addEventListener("pointercancel", release);
    element.addEventListener("lostpointercapture", release);
    element.addEventListener("click", function (e) { e.stopPropagation(); });
  }
  // A touch on the picture is a key: it starts a game, goes on after the end.
  stage.addEventListener("pointerdown", function (e) {
    if (e.pointerType === "mouse") return;
    audioGesture();
    control(TAP, true);
  });
  stage.addEventListener("pointerup", function () { audioGesture(); });
  // No long-press menu, no selection, no double-tap zoom on the page.
  document.addEventListener("contextmenu", function (e) { if (touchShown()) e.preventDefault(); });

  // --- gamepads ---
  // Read at each animation frame while one is there (the standard mapping),
  // and told to the game by the window's names for the controls when they
  // change; the bindings (bind.*) say what each does.
  const PAD_BUTTONS = ["a", "b", "x", "y", "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
                       "back", "start", "leftstick", "rightstick", "dpup", "dpdown", "dpleft", "dpright", "guide"];
  const PAD_AXES = ["leftx", "lefty", "rightx", "righty"];
  const STICK_DEAD_ZONE = 8000 / 32767, TRIGGER_DOWN = 0.5;
  let padsHeld = "", padsPolling = false;
  function readPads() {
    const held = new Set();
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    for (const pad of pads) {
      if (!pad || !pad.connected) continue;
      pad.buttons.forEach(function (b, i) {
        const down = i === 6 || i === 7 ? b.value > TRIGGER_DOWN : b.pressed;
        if (down && i < PAD_BUTTONS.length) held.add("pad:" + PAD_BUTTONS[i]);
      });
      pad.axes.forEach(function (v, i) {
        if (i < PAD_AXES.length && Math.abs(v) > STICK_DEAD_ZONE) held.add("pad:" + PAD_AXES[i] + (v < 0 ? "-" : "+"));
      });
    }
    const names = Array.from(held).sort().join(",");
    if (names !== padsHeld && typeof _retrace_page_pads === "function") {
      padsHeld = names;
      const size = lengthBytesUTF8(names) + 1, at = _malloc(size);
      stringToUTF8(names, at, size);
      _retrace_page_pads(at);
      _free(at);
    }
    return pads.some(function (p) { return p && p.connected; });
  }
  function pollPads() {
    padsPolling = readPads() || padsHeld !== "";
    if (padsPolling) requestAnimationFrame(pollPads);
  }
  window.addEventListener("gamepadconnected", function () { if (!padsPolling) { padsPolling = true; requestAnimationFrame(pollPads); } });

  function showControls(shown) {
    document.body.classList.toggle("touch", shown);
    controlsButton.textContent = shown ? "Controls: on" : "Controls: off";
    controlsButton.setAttribute("aria-pressed", shown ? "true" : "false");
    layout();
  }
  controlsButton.hidden = !touchScreen;
  controlsButton.addEventListener("click", function (e) {
    e.stopPropagation();
    const shown = !touchShown();
    store.set("retrace.controls", shown ? "on" : "off");
    showControls(shown);
  });

  // Buttons never take the focus, so that Space and Enter stay the game's.
  for (const b of [soundButton, pauseButton, fullscreenButton, controlsButton, replayButton])
    b.addEventListener("mousedown", function (e) { e.preventDefault(); });
  soundButton.addEventListener("click", function (e) { e.stopPropagation(); setMuted(!status.muted); });
  pauseButton.addEventListener("click", function (e) { e.stopPropagation(); audioGesture(); command(1); });
  fullscreenButton.addEventListener("click", function (e) { e.stopPropagation(); toggleFullscreen(); });
  replayButton.addEventListener("click", function (e) { e.stopPropagation(); saveReplay(); });
  document.addEventListener("click", function () {
    audioGesture();
    if (status.state === "ended" || status.state === "fatal") command(2);
  });
  window.addEventListener("resize", layout);
  // The bar's lines (the key help comes later) change what is left for the picture.
  if (typeof ResizeObserver === "function") {
    const observer = new ResizeObserver(function () { layout(); });
    observer.observe(stage);
    observer.observe(document.getElementById("bar"));
  }
  document.addEventListener("fullscreenchange", layout);
  showControls(touchScreen && store.get("retrace.controls") !== "off");
  updateAudioStatus();
  soundButton.textContent = status.muted ? "Sound: off" : "Sound: on";

  // --- a replay opened or dropped: the page reloads to watch it (replay=dropped:NAME) ---
  const watchButton = document.getElementById("watch");
  const replayFile = document.getElementById("replay-file");
  async function watchFile(file) {
    if (!file) return;
    // A recording is text, and smaller than the largest script the program reads.
    if (file.size > REPLAY_MOST) { showNotes(file.name + ": too large for a recording (" + file.size + " bytes)", 255, "", 0); return; }
    const text = await file.text();
    const name = DROPPED + file.name;
    if (!sessionStore.set(DROPPED_ITEM, text) || !sessionStore.set(DROPPED_NAME_ITEM, name)) {
      showNotes(file.name + ": this browser keeps no file for the page (its storage is off or full)", 255, "", 0);
      return;
    }
    // The page's settings (keys, panels) stay; what gave the keys or the seed goes.
    const query = new URLSearchParams(location.search);
    for (const k of ["input", "replay", "autoplay", "stop", "seed", "clock"]) query.delete(k);
    query.set("replay", name);
    location.search = "?" + query.toString();
  }
  watchButton.addEventListener("mousedown", function (e) { e.preventDefault(); });
  watchButton.addEventListener("click", function (e) { e.stopPropagation(); replayFile.click(); });
  replayFile.addEventListener("change", function () { watchFile(replayFile.files[0]); });
  document.addEventListener("dragover", function (e) { e.preventDefault(); });
  document.addEventListener("drop", function (e) {
    e.preventDefault();
    if (e.dataTransfer && e.dataTransfer.files.length) watchFile(e.dataTransfer.files[0]);
  });

  window.retraceTrace = function () {
    return typeof _retrace_trace_text === "function" ? UTF8ToString(_retrace_trace_text()) : "";
  };
  window.retraceReplay = replayText;
  window.retraceStatus = function () { return Object.assign({}, status); };

  return {
    waitFrame: waitFrame, waitEvent: waitEvent, wake: wake, fetchBytes: fetchBytes,
    showFrame: showFrame, setState: setState, showPicture: showPicture,
    pictureWidth: function () { return pictureWidth; }, pictureHeight: function () { return pictureHeight; },
    touchControls: touchShown,
    audioListening: audioListening, postAudio: postAudio, clearAudio: clearAudio, audioGesture: audioGesture,
    setVolume: setVolume, toggleFullscreen: toggleFullscreen, showKeyHelp: showKeyHelp, showNotes: showNotes,
    storedSettings: storedSettings, storedState: storedState, keepState: keepState,
    keptHighScore: keptHighScore, keepHighScore: keepHighScore, showBest: showBest,
  };
})();

Module.printErr = function (text) { console.error(text); };
Module.onAbort = function (what) { RetracePage.setState(6, "the program stopped (" + what + ")"); };
