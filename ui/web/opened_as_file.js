// Opened as a file (file://), a browser loads none of the page's modules and no engine: say
// so, and what to do, in the page's error line. A classic script, since this is the one kind
// a browser still runs from a file.
'use strict';

(function () {
  if (location.protocol !== 'file:') return;
  const error = document.getElementById('error');
  const hint = document.getElementById('start-hint');
  if (!error || !hint) return;
  error.textContent = 'Opened as a file, the page cannot play: browsers load its tone engine ' +
      'only from a web server. In a terminal, in this folder, run ' +
      'python3 -m http.server 8000 --bind 127.0.0.1 and open http://localhost:8000/.';
  error.hidden = false;
  hint.hidden = true;
})();
