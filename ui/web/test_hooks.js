// What the tests read and do beside a user: window.quellet.ready (the page set up),
// state(), scenario() (what the engine was told, to replay natively) and interrupt() (what a
// phone's browser does to a hidden page: the context suspended under the page).
import {askScenario, sound} from './sound.js';

function state() {
  return {
    context: sound.context ? sound.context.state : 'none',
    sampleRate: sound.context ? sound.context.sampleRate : 0,
    engineRate: sound.engineRate,
    started: sound.started,
    stopped: sound.stopped,
  };
}

function interrupt() {
  return sound.context ? sound.context.suspend() : Promise.resolve();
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
