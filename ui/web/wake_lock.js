// Tuning takes both hands: while the tone plays, the screen (and with it the tone, on a
// phone) stays on where the browser allows it.
const screen = {
  request: null,  // the pending or granted lock's promise
};

function allowed() {
  if (!navigator.wakeLock || document.visibilityState !== 'visible') return false;
  // A server may forbid it (Permissions-Policy: screen-wake-lock=()); asking anyway puts an
  // error on the console.
  const policy = document.permissionsPolicy || document.featurePolicy;
  return !(policy && typeof policy.allowsFeature === 'function' &&
           !policy.allowsFeature('screen-wake-lock'));
}

async function hold(request) {
  try {
    const lock = await request;
    lock.addEventListener('release', () => {
      if (screen.request === request) screen.request = null;
    });
  } catch {
    // Refused (a hidden page, a battery saver, a policy): the tone plays on all the same, and
    // the next start asks again.
    if (screen.request === request) screen.request = null;
  }
}

export function keepScreenOn() {
  if (screen.request || !allowed()) return;
  screen.request = navigator.wakeLock.request('screen');
  hold(screen.request);
}

export async function releaseScreen() {
  const request = screen.request;
  screen.request = null;
  if (!request) return;
  try {
    await (await request).release();
  } catch {
    // Never granted, or already let go by the browser: nothing is held either way.
  }
}
