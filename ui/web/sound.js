// The sound: an AudioContext at its own rate running the engine's worklet, created by the
// first gesture (browsers keep audio silent until one), the commands to it, Stop, the start
// hint and the error line, and the screen kept on while the tone plays.
import {
  CONTROL_AMPLITUDE, START_AMPLITUDE_PERCENT, commandMessage, engineImports, pitchOf,
} from './protocol.js';

const ENGINE_FILE = 'engine_module.wasm';
const WORKLET_FILE = 'engine_worklet.js';
// Stopping fades the tone out as closing the desktop window does: the amplitude to 0, this
// long for the glide to get there, then the context suspended.
const STOP_FADE_MS = 225;
const STOPPED_HINT = 'Stopped. To play again, tap or click Stop, or press Space on it.';
const REPAIR = ' Copy the page\'s files again from its release and reload.';
// The engine is tried out at load at a rate every browser offers.
const CHECK_RATE = 48000;

export const sound = {
  engineBytes: null,   // Promise of the module's bytes, fetched before any gesture
  context: null,
  node: null,
  started: false,      // the worklet renders
  engineRate: 0,
  pending: [],         // commands made before the worklet existed
  scenarioReplies: [],
  failed: false,
  wakeLock: null,
  hint: null,
  error: null,
  described: null,     // the control the start hint describes
  onEffect: null,      // what a command's answer says to show
  slider: null,        // the amplitude slider, whose position Stop's return restores
  stop: null,          // the Stop button
  stopped: false,      // pressed: the tone faded out and the context suspended
  stopTimer: 0,
  startHint: '',
};

export function tonePlaying() {
  return sound.started && sound.context !== null && sound.context.state === 'running';
}

export function updateHint() {
  const show = !sound.failed && (sound.stopped || !tonePlaying());
  sound.hint.textContent = sound.stopped ? STOPPED_HINT : sound.startHint;
  sound.hint.hidden = !show;
  if (!sound.described) return;
  if (show) sound.described.setAttribute('aria-describedby', 'start-hint');
  else sound.described.removeAttribute('aria-describedby');
}

export function showError(text) {
  sound.failed = true;
  sound.pending = [];
  sound.error.textContent = text;
  sound.error.hidden = false;
  updateHint();
}

function post(message) {
  if (sound.node) sound.node.port.postMessage(message);
  else if (!sound.failed) sound.pending.push(message);
}

// A control's action, to the engine (kept until the worklet exists). Stopped, the tone stays
// silent: the slider's position waits for Stop's return.
export function command(control, value) {
  if (sound.stopped && control === CONTROL_AMPLITUDE) return;
  post(commandMessage(control, value));
}

// Browsers play generated sound on https pages and on this computer's own addresses only.
function insecureMessage() {
  const port = location.port ? ':' + location.port : '';
  const path = location.pathname;
  return 'This browser plays the tone only on secure pages, and ' + location.origin + ' is ' +
         'not one. Open https://' + location.hostname + port + path + ' (the page served ' +
         'over https), or on the computer that serves it http://localhost' + port + path + '.';
}

function missingFeature() {
  // Over plain http from another host the audio worklet is missing, though its constructor
  // is there.
  if (window.isSecureContext === false) return insecureMessage();
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.Module !== 'function') {
    return 'This browser cannot run WebAssembly, which the tone engine needs. ' +
           'A current Firefox, Chrome, Edge or Safari can.';
  }
  if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function' ||
      (typeof BaseAudioContext === 'function' && !('audioWorklet' in BaseAudioContext.prototype))) {
    return 'This browser has no AudioWorklet, which the tone needs. ' +
           'A current Firefox, Chrome, Edge or Safari has.';
  }
  return null;
}

// Any key but Esc, a click or a tap starts the tone, and also does what it does on the
// control it reaches: a first Tab moves the focus, a first arrow moves the slider. Stop has the
// last word on itself (onStopClick), and once pressed only it starts the tone again.
function onGesture(event) {
  if (sound.failed || sound.stopped || event.target === sound.stop) return;
  if (event.type === 'keydown' && (event.key === 'Escape' || event.key === 'Esc')) return;
  // Only events that let a page start sound: a touch's pointerdown does not, its pointerup does.
  if (navigator.userActivation && !navigator.userActivation.isActive) return;
  startAudio();
}

function onStopClick() {
  if (sound.failed) return;
  if (sound.stopped || !tonePlaying()) playAgain();
  else stopTone();
}

function stopTone() {
  sound.stopped = true;
  sound.stop.setAttribute('aria-pressed', 'true');
  post(commandMessage(CONTROL_AMPLITUDE, 0));
  releaseScreen();
  clearTimeout(sound.stopTimer);
  sound.stopTimer = setTimeout(() => {
    sound.stopTimer = 0;
    if (sound.stopped && sound.context) sound.context.suspend().catch(() => {});
  }, STOP_FADE_MS);
  updateHint();
}

// As after an interruption: the worklet brings the tone back from silence through the glide,
// at the chosen pitch and the slider's level.
function playAgain() {
  const wasStopped = sound.stopped;
  sound.stopped = false;
  sound.stop.setAttribute('aria-pressed', 'false');
  clearTimeout(sound.stopTimer);
  sound.stopTimer = 0;
  if (wasStopped) command(CONTROL_AMPLITUDE, sound.slider.valueAsNumber);
  startAudio();
  updateHint();
}

function startAudio() {
  if (sound.context) {
    if (sound.context.state !== 'running' && sound.context.state !== 'closed') {
      sound.context.resume().catch(() => {});
    }
    keepScreenOn();
    return;
  }
  let context;
  try {
    context = new AudioContext();
  } catch (error) {
    showError('The browser could not open its audio output: ' + error.message);
    return;
  }
  if (!context.audioWorklet) {
    showError(insecureMessage());
    context.close().catch(() => {});
    return;
  }
  sound.context = context;
  context.addEventListener('statechange', () => {
    updateHint();
    if (context.state === 'running') keepScreenOn();
  });
  if (context.state !== 'running') context.resume().catch(() => {});
  context.audioWorklet.addModule(WORKLET_FILE)
    .then(() => sound.engineBytes)
    .then((bytes) => {
      const node = new AudioWorkletNode(context, 'quellet', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        processorOptions: {wasm: bytes},
      });
      node.port.onmessage = (event) => onWorkletMessage(event.data);
      node.addEventListener('processorerror', () => showError('The tone engine stopped.'));
      node.connect(context.destination);
      sound.node = node;
      // As the desktop dialog does when it opens: the start amplitude, then what the user
      // has already done.
      node.port.postMessage(commandMessage(CONTROL_AMPLITUDE, START_AMPLITUDE_PERCENT));
      for (const message of sound.pending) node.port.postMessage(message);
      sound.pending = [];
    })
    .catch((error) => showError('The tone could not be started: ' + error.message));
}

function onWorkletMessage(message) {
  if (message.type === 'effect') {
    sound.onEffect(message);
  } else if (message.type === 'started') {
    sound.started = true;
    sound.engineRate = message.rate;
    sound.onEffect({pitch: message.pitch});
    updateHint();
    keepScreenOn();
  } else if (message.type === 'scenario') {
    const reply = sound.scenarioReplies.shift();
    if (reply) reply({text: message.text, blocks: message.blocks});
  } else if (message.type === 'error') {
    showError('The tone engine could not be started: ' + message.message);
  }
}

// The engine's scenario so far (what it was told since its start), for the tests.
export function askScenario() {
  if (!sound.node) return Promise.resolve({text: '', blocks: 0});
  return new Promise((resolve) => {
    sound.scenarioReplies.push(resolve);
    sound.node.port.postMessage({type: 'scenario'});
  });
}

// Tuning takes both hands: while the tone plays, the screen (and with it the tone, on a
// phone) stays on where the browser allows it.
function keepScreenOn() {
  if (sound.stopped || !tonePlaying()) return;
  if (!navigator.wakeLock || sound.wakeLock || document.visibilityState !== 'visible') return;
  // A server may forbid it (Permissions-Policy: screen-wake-lock=()); asking anyway puts an
  // error on the console.
  const policy = document.permissionsPolicy || document.featurePolicy;
  if (policy && typeof policy.allowsFeature === 'function' &&
      !policy.allowsFeature('screen-wake-lock')) {
    return;
  }
  sound.wakeLock = navigator.wakeLock.request('screen');
  sound.wakeLock.then((lock) => {
    lock.addEventListener('release', () => { sound.wakeLock = null; });
  }, () => { sound.wakeLock = null; });
}

function releaseScreen() {
  const request = sound.wakeLock;
  sound.wakeLock = null;
  if (request) request.then((lock) => lock.release(), () => {}).catch(() => {});
}

function onVisibilityChange() {
  if (document.visibilityState !== 'visible' || !sound.context || sound.stopped) return;
  // A phone suspends (WebKit: interrupts) the sound while the page is hidden.
  const state = sound.context.state;
  if (state === 'suspended' || state === 'interrupted') sound.context.resume().catch(() => {});
  keepScreenOn();
}

// The hint and the error line; `described` is the control the hint describes.
export function setUpMessages(described) {
  sound.hint = document.getElementById('start-hint');
  sound.error = document.getElementById('error');
  if (!sound.startHint) sound.startHint = sound.hint.textContent;
  sound.described = described;
}

class EngineError extends Error {}

// The engine compiled and started here once at load, so that a damaged file is reported before
// the first tap; resolves to what it sounds at the start (protocol.js's pitchOf).
function checkEngine(bytes) {
  return WebAssembly.compile(bytes)
    .then((module) => WebAssembly.instantiate(module, engineImports(module)))
    .then((instance) => {
      const engine = instance.exports;
      if (typeof engine._initialize === 'function') engine._initialize();
      engine.quelletStart(CHECK_RATE);
      return pitchOf(engine);
    })
    .catch((error) => {
      throw new EngineError('The tone engine, ' + ENGINE_FILE + ', is damaged (' +
                            error.message + ').' + REPAIR);
    });
}

// Fetches the engine's bytes and waits for the first gesture; `onEffect` shows what a
// command's answer says. Resolves once the bytes are in (or their failure is shown).
export function setUpSound(onEffect, slider, stop) {
  sound.onEffect = onEffect;
  sound.slider = slider;
  sound.stop = stop;
  stop.addEventListener('click', onStopClick);
  // Opened as a file, opened_as_file.js has said what to do (and modules may not even run).
  if (location.protocol === 'file:') {
    sound.failed = true;
    updateHint();
    return Promise.resolve();
  }
  const missing = missingFeature();
  if (missing) {
    showError(missing);
    return Promise.resolve();
  }
  sound.engineBytes = fetch(ENGINE_FILE).then((response) => {
    if (!response.ok) {
      throw new EngineError('The tone engine, ' + ENGINE_FILE + ', is missing on the server (' +
                            response.status + ' ' + response.statusText + ').' + REPAIR);
    }
    return response.arrayBuffer();
  }, (error) => {
    throw new EngineError('The tone engine, ' + ENGINE_FILE + ', could not be loaded (' +
                          error.message + '). Check the connection and reload the page.');
  });
  for (const type of ['keydown', 'pointerdown', 'pointerup', 'touchend', 'click']) {
    window.addEventListener(type, onGesture, true);
  }
  document.addEventListener('visibilitychange', onVisibilityChange);
  return sound.engineBytes.then(checkEngine).then((pitch) => sound.onEffect({pitch}), (error) => {
    showError(error instanceof EngineError ? error.message : String(error));
  });
}
