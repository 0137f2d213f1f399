// The web front end: the dialog (dialog.js: its controls are in index.html, written there by
// the build from the dialog table, with the page's own play control and readout after them),
// its keys (keys.js), the sound (audio_link.js: the engine's worklet in an AudioContext), the
// play control and the first gesture (play_control.js), leaving the page while it sounds
// (leaving.js), the engine checked at load (engine_check.js), the hint and error lines
// (messages.js), the tests' hooks (test_hooks.js) and the page kept for offline use
// (offline.js). Where none of these modules runs, fallback.js says why.
import {dialog, layoutText, showSelectionEffect, showTonePlaying, wireDialog} from './dialog.js';
import {EngineError, checkEngine, fetchEngine, missingFeature} from './engine_check.js';
import {wireKeys} from './keys.js';
import {setUpLeaving, watchLeaving} from './leaving.js';
import {giveUp, setUpMessages, showError} from './messages.js';
import {registerServiceWorker} from './offline.js';
import {command, setUpPlay, showToneState} from './play_control.js';
import {installTestHooks} from './test_hooks.js';

// Tells fallback.js that the modules ran.
document.documentElement.dataset.modules = 'ran';

// iPhones mute Web Audio with the ring/silent switch unless the page asks to play as media.
function askForPlayback() {
  if (navigator.audioSession && 'type' in navigator.audioSession) {
    navigator.audioSession.type = 'playback';
  }
}

// The engine's bytes fetched, the engine tried out; what fails is said on the error line.
async function checkAtLoad(engineBytes) {
  try {
    showSelectionEffect({pitch: await checkEngine(await engineBytes)});
  } catch (error) {
    showError(error instanceof EngineError ? error.message : String(error));
  }
}

async function setUp() {
  setUpMessages(null);
  try {
    wireDialog(command);
    wireKeys();
  } catch (error) {
    showError('The page could not be set up: ' + error.message);
    throw error;
  }
  setUpMessages(dialog.slider);
  layoutText();
  window.addEventListener('resize', layoutText);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(layoutText);
  // The dialog's first tab stop has the focus, as on the desktop.
  dialog.slider.focus({preventScroll: true, focusVisible: false});
  // Opened as a file, fallback.js has said what to do.
  if (location.protocol === 'file:') {
    giveUp();
    return;
  }
  const missing = missingFeature();
  if (missing) {
    showError(missing);
    return;
  }
  askForPlayback();
  const engineBytes = fetchEngine();
  setUpLeaving(showToneState);
  setUpPlay(dialog.play, dialog.slider, engineBytes, showSelectionEffect, (sounding) => {
    showTonePlaying(sounding);
    watchLeaving(sounding);
  });
  await checkAtLoad(engineBytes);
}

const resolveReady = installTestHooks();
// A page that could not be set up has said so on the error line; the rejection goes on to the
// console, for the page's developer.
setUp().finally(resolveReady);
registerServiceWorker();
