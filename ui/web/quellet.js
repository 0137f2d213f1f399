// The web front end: the dialog (dialog.js: its controls are in index.html, written there by
// the build from the dialog table, with the page's own Stop and readout after them), its keys
// (keys.js), the sound (sound.js: the engine's worklet in an AudioContext), the tests' hooks
// (test_hooks.js) and the page kept for offline use (offline.js). Opened as a file, where a
// browser runs none of these modules, opened_as_file.js says what to do.
import {dialog, layoutText, showEffect, wireDialog} from './dialog.js';
import {wireKeys} from './keys.js';
import {registerServiceWorker} from './offline.js';
import {command, setUpMessages, setUpSound, showError, updateHint} from './sound.js';
import {installTestHooks} from './test_hooks.js';

function setUp() {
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
  updateHint();
  return setUpSound(showEffect, dialog.slider, dialog.stop);
}

const resolveReady = installTestHooks();
let setup;
try {
  setup = setUp();
} catch (error) {
  resolveReady();
  throw error;
}
setup.then(resolveReady);
registerServiceWorker();
