// Leaving the page while it sounds: a browser closes or freezes the context at once, in the
// middle of a cycle, which is a click. So on every sign that the page is going away the output
// is faded to exact zeros first, and brought back if the page stays after all.
import {fadeBackIn, fadeOut, fadeOutNow} from './audio_link.js';

// A beforeunload that no pagehide follows (a download link, a navigation that was given up):
// the page stays, and its tone comes back after this long.
const STAYED_MS = 1500;

const leaving = {
  stayTimer: 0,
  onBack: null,  // shows the tone's state again
};

function goingAway() {
  fadeOutNow();
  clearTimeout(leaving.stayTimer);
  leaving.stayTimer = 0;
}

function mayGo() {
  fadeOut();
  clearTimeout(leaving.stayTimer);
  leaving.stayTimer = setTimeout(() => {
    leaving.stayTimer = 0;
    cameBack();
  }, STAYED_MS);
}

// Back from the back/forward cache or from being frozen: the context was suspended meanwhile,
// and the worklet brings the tone back from silence with its fade-in.
function cameBack() {
  fadeBackIn();
  leaving.onBack();
}

// A beforeunload listener keeps some browsers from keeping the page for a return: it is there
// only while the tone sounds.
export function watchLeaving(sounding) {
  if (sounding) window.addEventListener('beforeunload', mayGo);
  else window.removeEventListener('beforeunload', mayGo);
}

// `onBack` shows the tone's state once the page is back.
export function setUpLeaving(onBack) {
  leaving.onBack = onBack;
  window.addEventListener('pagehide', goingAway);
  document.addEventListener('freeze', goingAway);
  document.addEventListener('resume', cameBack);
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) cameBack();
  });
}
