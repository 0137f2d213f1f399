// The sound: an AudioContext at its own rate running the engine's worklet, created by the
// first gesture (browsers keep audio silent until one), the commands to it, the start hint and
// the error line, and the screen kept on while the tone plays.
import {CONTROL_AMPLITUDE, START_AMPLITUDE_PERCENT, commandMessage} from './protocol.js';

const ENGINE_FILE = 'engine_module.wasm';
const WORKLET_FILE = 'engine_worklet.js';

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
};

export function tonePlaying() {
  return sound.started && sound.context !== null && sound.context.state === 'running';
}

export function updateHint() {
  const show = !sound.failed && !tonePlaying();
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

// A control's action, to the engine (kept until the worklet exists).
export function command(control, value) {
  post(commandMessage(control, value));
}

function missingFeature() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.Module !== 'function') {
    return 'This browser cannot run WebAssembly, which the tone engine needs. ' +
           'A current Firefox, Chrome, Edge or Safari can.';
  }
  if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function') {
    if (window.isSecureContext === false) {
      return 'This browser plays generated sound only on secure pages: open this page ' +
             'through https, or from this computer at http://localhost or http://127.0.0.1.';
    }
    return 'This browser has no AudioWorklet, which the tone needs. ' +
           'A current Firefox, Chrome, Edge or Safari has.';
  }
  return null;
}

// Any key but Esc, a click or a tap starts the tone; while it is not playing, a key that
// (re)starts it does nothing else. A click or tap on a control also acts.
function onGesture(event) {
  if (sound.failed) return;
  if (event.type === 'keydown' && (event.key === 'Escape' || event.key === 'Esc')) return;
  // Only events that let a page start sound: a touch's pointerdown does not, its pointerup does.
  if (navigator.userActivation && !navigator.userActivation.isActive) return;
  if (event.type === 'keydown' && !tonePlaying()) {
    event.preventDefault();
    event.stopPropagation();
  }
  startAudio();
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
  if (!navigator.wakeLock || sound.wakeLock || document.visibilityState !== 'visible') return;
  if (!tonePlaying()) return;
  sound.wakeLock = navigator.wakeLock.request('screen');
  sound.wakeLock.then((lock) => {
    lock.addEventListener('release', () => { sound.wakeLock = null; });
  }, () => { sound.wakeLock = null; });
}

function onVisibilityChange() {
  if (document.visibilityState !== 'visible' || !sound.context) return;
  // A phone suspends (WebKit: interrupts) the sound while the page is hidden.
  const state = sound.context.state;
  if (state === 'suspended' || state === 'interrupted') sound.context.resume().catch(() => {});
  keepScreenOn();
}

// The hint and the error line; `described` is the control the hint describes.
export function setUpMessages(described) {
  sound.hint = document.getElementById('start-hint');
  sound.error = document.getElementById('error');
  sound.described = described;
}

// Fetches the engine's bytes and waits for the first gesture; `onEffect` shows what a
// command's answer says. Resolves once the bytes are in (or their failure is shown).
export function setUpSound(onEffect) {
  sound.onEffect = onEffect;
  const missing = missingFeature();
  if (missing) {
    showError(missing);
    return Promise.resolve();
  }
  sound.engineBytes = fetch(ENGINE_FILE).then((response) => {
    if (!response.ok) {
      throw new Error(ENGINE_FILE + ': ' + response.status + ' ' + response.statusText);
    }
    return response.arrayBuffer();
  });
  for (const type of ['keydown', 'pointerdown', 'pointerup', 'touchend', 'click']) {
    window.addEventListener(type, onGesture, true);
  }
  document.addEventListener('visibilitychange', onVisibilityChange);
  return sound.engineBytes.then(() => undefined, (error) => {
    showError('The tone engine could not be loaded (' + error.message + ').');
  });
}
