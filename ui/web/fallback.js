// Where the page's modules never run, this classic script (the one kind every browser runs,
// also from a file) says why in the error line: opened as a file, a browser loads none of
// them; a missing or damaged script stops them all; an old browser runs no modules at all.
'use strict';

(function () {
  const REPAIR = ' Copy the page\'s files again from its release and reload.';
  let failedScript = null;  // the first of the page's scripts that failed, as the browser said

  function say(text) {
    const error = document.getElementById('error');
    const hint = document.getElementById('start-hint');
    if (!error || !hint || !error.hidden) return;
    error.textContent = text;
    error.hidden = false;
    hint.hidden = true;
  }

  if (location.protocol === 'file:') {
    say('Opened as a file, the page cannot play: browsers load its tone engine ' +
        'only from a web server. In a terminal, in this folder, run ' +
        'python3 -m http.server 8000 --bind 127.0.0.1 and open http://localhost:8000/.');
    return;
  }

  function fileName(url) {
    return String(url || '').split(/[?#]/)[0].split('/').pop();
  }

  // A script that did not load (its error event, which reaches the window only on the way
  // down), or one that did not run (an error thrown as it was read).
  window.addEventListener('error', function (event) {
    if (failedScript) return;
    if (event.target instanceof HTMLScriptElement) failedScript = fileName(event.target.src);
    else if (event.filename) failedScript = fileName(event.filename);
  }, true);

  window.addEventListener('load', function () {
    if (document.documentElement.dataset.modules === 'ran') return;
    if (!('noModule' in HTMLScriptElement.prototype)) {
      say('This browser is too old to run the page\'s scripts. ' +
          'A current Firefox, Chrome, Edge or Safari runs them.');
    } else if (failedScript) {
      // The browser names the module it was asked for, also when one it imports failed.
      say('The page\'s script ' + failedScript + ', or one that it loads, is missing or ' +
          'damaged, so the page cannot play.' + REPAIR);
    } else {
      say('The page\'s scripts did not run, so the page cannot play.' + REPAIR);
    }
  });
})();
