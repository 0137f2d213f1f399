// service_worker.js keeps every file of this release, so that after one visit the page loads
// and plays without a network. Browsers allow it on https pages and on localhost only.
async function register() {
  try {
    await navigator.serviceWorker.register('service_worker.js');
  } catch {
    // Refused (a private window, storage turned off): the page plays all the same, only not
    // without a network.
  }
}

export function registerServiceWorker() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register);
}
