// The two lines under the dialog: the hint (how to start the tone, or that it is stopped) and
// the error line, which once shown stays and hides the hint. The hint's texts are written
// here, not in the markup, so that a page without scripts shows only its noscript message.
export const START_HINT = 'To start the tone, tap or click anywhere, or press any key but Esc.';
export const STOPPED_HINT =
  'Stopped. To play again, tap or click Play, or press Space or Enter on it.';
export const REPAIR = ' Copy the page\'s files again from its release and reload.';

const lines = {
  hint: null,
  error: null,
  described: null,  // the control the hint describes while it shows
  failed: false,
};

// `described` is the control the hint describes (null before the dialog is wired).
export function setUpMessages(described) {
  lines.hint = document.getElementById('start-hint');
  lines.error = document.getElementById('error');
  lines.described = described;
}

export function pageFailed() {
  return lines.failed;
}

// The hint's text, shown or not; after a failure it stays hidden.
export function showHint(text, shown) {
  const show = shown && !lines.failed;
  lines.hint.textContent = text;
  lines.hint.hidden = !show;
  if (!lines.described) return;
  if (show) lines.described.setAttribute('aria-describedby', 'start-hint');
  else lines.described.removeAttribute('aria-describedby');
}

export function showError(text) {
  lines.failed = true;
  lines.error.textContent = text;
  lines.error.hidden = false;
  showHint(lines.hint.textContent, false);
}

// The page cannot play, for a reason already on the error line (fallback.js's).
export function giveUp() {
  lines.failed = true;
  showHint(lines.hint.textContent, false);
}

// A rejection's handler that puts `what` and the reason on the error line.
export function failureShown(what) {
  return (error) => showError(what + (error && error.message ? error.message : String(error)));
}

// Browsers play generated sound on https pages and on this computer's own addresses only.
export function insecureMessage() {
  const port = location.port ? ':' + location.port : '';
  const path = location.pathname;
  return 'This browser plays the tone only on secure pages, and ' + location.origin + ' is ' +
         'not one. Open https://' + location.hostname + port + path + ' (the page served ' +
         'over https), or on the computer that serves it http://localhost' + port + path + '.';
}
