// service_worker.js keeps every file of this release, so that after one visit the page loads
// and plays without a network. Browsers allow it on https pages and on localhost only.
export function registerServiceWorker() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  const register = () => navigator.serviceWorker.register('service_worker.js').catch(() => {});
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register);
}
