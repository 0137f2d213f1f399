// What the tests read and do beside a user: window.quellet.ready (the page set up),
// state(), scenario() (what the engine was told, to replay natively) and interrupt() (what a
// phone's browser does to a hidden page: the context suspended under the page).
import {askScenario, interrupt, state as linkState} from './audio_link.js';
import {stopped} from './play_control.js';

function state() {
  return {...linkState(), stopped: stopped()};
}

// Sets up window.quellet; the returned function resolves its `ready`.
export function installTestHooks() {
  let resolveReady;
  window.quellet = {
    ready: new Promise((resolve) => { resolveReady = resolve; }),
    state,
    scenario: askScenario,
    interrupt,
  };
  return resolveReady;
}
