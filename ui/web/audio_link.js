// The link to the sound: an AudioContext at its own rate running the engine's worklet, made by
// the first gesture (browsers keep audio silent until one), and the messages both ways
// (protocol.js's). Commands made before the worklet exists wait for it.
import {failureShown, insecureMessage, pageFailed, showError} from './messages.js';
import {
  CONTROL_AMPLITUDE, PROCESSOR_NAME, START_AMPLITUDE_PERCENT, TO_PAGE, commandMessage,
  scenarioRequest,
} from './protocol.js';

const WORKLET_FILE = 'engine_worklet.js';
// Leaving the page while it sounds, the tone is faded out in this long: a glide short enough
// to be done before the browser closes the context, long enough to be no click.
const LEAVE_FADE_SECONDS = 0.004;
// Back after all, the output comes back in this long, as gently as the engine's own glide.
const BACK_FADE_SECONDS = 0.05;
// The page's last moment (pagehide) waits at most this long for the fade to reach the
// speakers: once it returns, Chromium and WebKit drop the context with whatever it still had
// queued for the output, so a fade only rendered would never be heard.
const LEAVE_WAIT_MS = 100;
// An output time stamp this far behind the context's time counts a queue below it.
const QUEUE_SEEN_SECONDS = 0.006;

const link = {
  engineBytes: null,  // a promise of the engine module's bytes, fetched at load
  context: null,
  node: null,
  gain: null,         // between the worklet and the output: 1, or 0 while the page is left
  fadeEnd: 0,         // the context time at which the fade out of a leave ends, or 0
  started: false,     // the worklet renders
  engineRate: 0,
  pending: [],        // commands made before the worklet existed
  scenarioReplies: [],
  onEffect: null,     // what a command's answer says to show
  onChange: null,     // the tone started, or the context's state changed
};

// `engineBytes` is the promise of the engine's bytes; `onEffect(effect)` shows a command's
// answer (protocol.js's effect message, or {pitch}); `onChange()` follows the tone's state.
export function setUpLink(engineBytes, onEffect, onChange) {
  link.engineBytes = engineBytes;
  link.onEffect = onEffect;
  link.onChange = onChange;
}

export function tonePlaying() {
  return link.started && link.context !== null && link.context.state === 'running';
}

// What the tests read (test_hooks.js).
export function state() {
  return {
    context: link.context ? link.context.state : 'none',
    sampleRate: link.context ? link.context.sampleRate : 0,
    engineRate: link.engineRate,
    started: link.started,
  };
}

export function post(message) {
  if (pageFailed()) return;
  if (link.node) link.node.port.postMessage(message);
  else link.pending.push(message);
}

// Starts the sound, or resumes it; never rejects: what fails is on the error line.
export async function startAudio() {
  if (pageFailed()) return;
  if (link.context) {
    await resumeAudio();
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
    context.close().catch(failureShown('The audio output could not be closed: '));
    return;
  }
  link.context = context;
  context.addEventListener('statechange', () => link.onChange());
  const resumed = resumeAudio();
  try {
    await context.audioWorklet.addModule(WORKLET_FILE);
    const bytes = await link.engineBytes;
    connect(context, bytes);
  } catch (error) {
    showError('The tone could not be started: ' + error.message);
  }
  await resumed;
}

function connect(context, bytes) {
  const node = new AudioWorkletNode(context, PROCESSOR_NAME, {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: {wasm: bytes},
  });
  node.port.onmessage = (event) => onWorkletMessage(event.data);
  node.addEventListener('processorerror', () => showError('The tone engine stopped.'));
  link.gain = new GainNode(context, {gain: 1});
  node.connect(link.gain).connect(context.destination);
  link.node = node;
  // As the desktop dialog does when it opens: the start amplitude, then what the user has
  // already done.
  node.port.postMessage(commandMessage(CONTROL_AMPLITUDE, START_AMPLITUDE_PERCENT));
  if (!pageFailed()) for (const message of link.pending) node.port.postMessage(message);
  link.pending = [];
}

export async function resumeAudio() {
  const context = link.context;
  if (!context || context.state === 'running' || context.state === 'closed') return;
  try {
    await context.resume();
  } catch {
    // Refused (no gesture the browser counts, a page being left): the context stays
    // suspended, the hint says how to start, and the next gesture asks again.
  }
}

export async function suspendAudio() {
  if (!link.context) return;
  try {
    await link.context.suspend();
  } catch {
    // Closed already (the page is going away): there is nothing left to stop.
  }
}

// Leaving the page: the output faded to exact zeros as fast as it can be without a click.
export function fadeOut() {
  if (!link.gain || !tonePlaying() || link.fadeEnd) return;
  const now = link.context.currentTime;
  link.gain.gain.cancelScheduledValues(now);
  link.gain.gain.setValueAtTime(link.gain.gain.value, now);
  link.gain.gain.linearRampToValueAtTime(0, now + LEAVE_FADE_SECONDS);
  link.fadeEnd = now + LEAVE_FADE_SECONDS;
}

// The page is going now: the fade, and the time for it to be played out, bounded.
export function fadeOutNow() {
  fadeOut();
  const context = link.context;
  if (!link.fadeEnd) return;
  // The output's time stamp says when the fade has been played out, where it counts the queue
  // below the context at all: WebKitGTK's runs a render quantum behind the context's time
  // whatever its GStreamer queue holds, and there the whole wait is taken.
  const stamp = typeof context.getOutputTimestamp === 'function' ?
      () => context.getOutputTimestamp().contextTime : null;
  const stamped = stamp !== null && context.currentTime - stamp() > QUEUE_SEEN_SECONDS;
  // The one wait on this thread: the audio thread plays on meanwhile, and the page is going.
  // The stamp is read once a millisecond: read in a tight loop (half a million times in the
  // wait) it kept Firefox from ever ending the navigation, one time in four.
  const until = performance.now() + LEAVE_WAIT_MS;
  let read = 0;
  for (let now = performance.now(); now < until && context.state === 'running';
    now = performance.now()) {
    if (!stamped || now - read < 1) continue;
    read = now;
    if (stamp() > link.fadeEnd) break;
  }
}

// Back on the page after a fade out (a leave given up, or the back/forward cache): the output
// faded in again; after a pause the worklet also brings the tone back from silence.
export function fadeBackIn() {
  if (!link.gain) return;
  link.fadeEnd = 0;
  const now = link.context.currentTime;
  link.gain.gain.cancelScheduledValues(now);
  link.gain.gain.setValueAtTime(link.gain.gain.value, now);
  link.gain.gain.linearRampToValueAtTime(1, now + BACK_FADE_SECONDS);
}

function onWorkletMessage(message) {
  if (message.type === TO_PAGE.EFFECT) {
    link.onEffect(message);
  } else if (message.type === TO_PAGE.STARTED) {
    link.started = true;
    link.engineRate = message.rate;
    link.onEffect({pitch: message.pitch});
    link.onChange();
  } else if (message.type === TO_PAGE.SCENARIO) {
    const reply = link.scenarioReplies.shift();
    if (reply) reply({text: message.text, blocks: message.blocks});
  } else if (message.type === TO_PAGE.ERROR) {
    showError('The tone engine could not be started: ' + message.message);
  }
}

// The engine's scenario so far (what it was told since its start), for the tests.
export function askScenario() {
  if (!link.node) return Promise.resolve({text: '', blocks: 0});
  return new Promise((resolve) => {
    link.scenarioReplies.push(resolve);
    link.node.port.postMessage(scenarioRequest());
  });
}

// What a phone's browser does to a hidden page, for the tests: the context suspended.
export function interrupt() {
  return link.context ? link.context.suspend() : Promise.resolve();
}
