// The play control and the gestures that start the tone: the first click, tap or key anywhere
// starts it (and does its own job on the control it reaches); the play control says what a tap
// on it does, "Play" or "Stop", and does that. Stopping fades the tone out as closing the
// desktop window does, then suspends the context.
import {
  post, resumeAudio, setUpLink, startAudio, suspendAudio, tonePlaying,
} from './audio_link.js';
import {pageFailed, showHint, START_HINT, STOPPED_HINT} from './messages.js';
import {CONTROL_AMPLITUDE, commandMessage} from './protocol.js';
import {keepScreenOn, releaseScreen} from './wake_lock.js';

// The amplitude to 0, this long for the glide to get there, then the context suspended.
const STOP_FADE_MS = 225;
const LABELS = {play: 'Play', stop: 'Stop'};
// Beside each label, a sign of what the tone does (for the eye only).
const SIGNS = {play: '\u25b6', stop: '\u25a0'};

const play = {
  button: null,
  slider: null,       // the amplitude slider, whose position Stop's return restores
  stopped: false,     // Stop tapped: the tone faded out and the context suspended
  stopTimer: 0,
  onTone: null,       // (playing): shows whether the tone sounds
};

// The tone sounds and was not stopped: what the control offers is to stop it.
export function sounding() {
  return !play.stopped && tonePlaying();
}

export function stopped() {
  return play.stopped;
}

// A control's action, to the engine. Stopped, the tone stays silent: the slider's position
// waits for the return.
export function command(control, value) {
  if (play.stopped && control === CONTROL_AMPLITUDE) return;
  post(commandMessage(control, value));
}

// The control's label and sign, the readout's mark and the hint, after any change of state.
export function showToneState() {
  const offer = sounding() ? 'stop' : 'play';
  if (play.button && play.button.dataset.offers !== offer) {
    const sign = document.createElement('span');
    sign.className = 'sign';
    sign.setAttribute('aria-hidden', 'true');
    sign.textContent = SIGNS[offer];
    play.button.replaceChildren(sign, ' ' + LABELS[offer]);
    play.button.dataset.offers = offer;
  }
  if (play.onTone) play.onTone(offer === 'stop');
  if (play.stopped) showHint(STOPPED_HINT, true);
  else showHint(START_HINT, !tonePlaying());
  if (offer === 'stop') keepScreenOn();
}

// Any key but Esc, a click or a tap starts the tone, and also does what it does on the
// control it reaches: a first Tab moves the focus, a first arrow moves the slider. The play
// control has the last word on itself, and once stopped only it starts the tone again.
function onGesture(event) {
  if (pageFailed() || play.stopped || play.button.contains(event.target)) return;
  if (event.type === 'keydown' && (event.key === 'Escape' || event.key === 'Esc')) return;
  // Only events that let a page start sound: a touch's pointerdown does not, its pointerup does.
  if (navigator.userActivation && !navigator.userActivation.isActive) return;
  startAudio().then(showToneState);
}

function onPlayClick() {
  if (pageFailed()) return;
  if (sounding()) stopTone();
  else playAgain();
}

function stopTone() {
  play.stopped = true;
  post(commandMessage(CONTROL_AMPLITUDE, 0));
  releaseScreen();
  clearTimeout(play.stopTimer);
  play.stopTimer = setTimeout(() => {
    play.stopTimer = 0;
    if (play.stopped) suspendAudio();
  }, STOP_FADE_MS);
  showToneState();
}

// As after an interruption: the worklet brings the tone back from silence through the glide,
// at the chosen pitch and the slider's level.
function playAgain() {
  const wasStopped = play.stopped;
  play.stopped = false;
  clearTimeout(play.stopTimer);
  play.stopTimer = 0;
  if (wasStopped) command(CONTROL_AMPLITUDE, play.slider.valueAsNumber);
  showToneState();
  startAudio().then(showToneState);
}

// A phone suspends (WebKit: interrupts) the sound while the page is hidden; shown again, the
// tone comes back unless it was stopped.
function onVisibilityChange() {
  if (document.visibilityState !== 'visible' || play.stopped) return;
  resumeAudio().then(showToneState);
}

// `button` is the play control, `slider` the amplitude slider; `engineBytes` the promise of
// the engine's bytes; `onEffect` shows a command's answer, `onTone(playing)` the tone's state.
export function setUpPlay(button, slider, engineBytes, onEffect, onTone) {
  play.button = button;
  play.slider = slider;
  play.onTone = onTone;
  setUpLink(engineBytes, onEffect, showToneState);
  button.addEventListener('click', onPlayClick);
  for (const type of ['keydown', 'pointerdown', 'pointerup', 'touchend', 'click']) {
    window.addEventListener(type, onGesture, true);
  }
  document.addEventListener('visibilitychange', onVisibilityChange);
  showToneState();
}
