// Before the first tap: whether this browser can play at all, the engine's bytes fetched and
// the engine compiled and started once, so that what keeps the page from playing is said at
// load, with what to do.
import {REPAIR, insecureMessage} from './messages.js';
import {engineImports, pitchOf} from './protocol.js';

export const ENGINE_FILE = 'engine_module.wasm';
// The engine is tried out at a rate every browser offers.
const CHECK_RATE = 48000;

// What a failure of this check says, for the error line as it is.
export class EngineError extends Error {}

// What this browser lacks to play, or null.
export function missingFeature() {
  // Over plain http from another host the audio worklet is missing, though its constructor
  // is there.
  if (window.isSecureContext === false) return insecureMessage();
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.Module !== 'function') {
    return 'This browser cannot run WebAssembly, which the tone engine needs. ' +
           'A current Firefox, Chrome, Edge or Safari can.';
  }
  if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function' ||
      (typeof BaseAudioContext === 'function' && !('audioWorklet' in BaseAudioContext.prototype))) {
    return 'This browser has no AudioWorklet, which the tone needs. ' +
           'A current Firefox, Chrome, Edge or Safari has.';
  }
  return null;
}

// The engine's bytes, from the page's own folder.
export async function fetchEngine() {
  let response;
  try {
    response = await fetch(ENGINE_FILE);
  } catch (error) {
    throw new EngineError('The tone engine, ' + ENGINE_FILE + ', could not be loaded (' +
                          error.message + '). Check the connection and reload the page.');
  }
  if (!response.ok) {
    throw new EngineError('The tone engine, ' + ENGINE_FILE + ', is missing on the server (' +
                          response.status + ' ' + response.statusText + ').' + REPAIR);
  }
  return response.arrayBuffer();
}

// A server's Content-Security-Policy header without 'wasm-unsafe-eval' forbids compiling any
// WebAssembly, whatever the page's own policy allows: the bytes are sound, the compile fails.
function forbiddenMessage() {
  return 'The web server forbids WebAssembly, which the tone engine needs: its ' +
         'Content-Security-Policy header lacks \'wasm-unsafe-eval\' in script-src (or ' +
         'default-src). Add that source to the header, or remove the header, and reload.';
}

function damaged(error) {
  return new EngineError('The tone engine, ' + ENGINE_FILE + ', is damaged (' + error.message +
                         ').' + REPAIR);
}

// Compiles and starts the engine once; resolves to what it sounds at the start (protocol.js's
// pitchOf), or rejects with an EngineError that says what is wrong.
export async function checkEngine(bytes) {
  let module;
  try {
    module = await WebAssembly.compile(bytes);
  } catch (error) {
    if (WebAssembly.validate(bytes)) throw new EngineError(forbiddenMessage());
    throw damaged(error);
  }
  let instance;
  try {
    instance = await WebAssembly.instantiate(module, engineImports(module));
  } catch (error) {
    // WebKit compiles under such a policy and refuses to instantiate: a module that compiled
    // fails here for a missing import or a trap only, if not for the policy.
    if (!(error instanceof WebAssembly.LinkError) && !(error instanceof WebAssembly.RuntimeError)) {
      throw new EngineError(forbiddenMessage());
    }
    throw damaged(error);
  }
  try {
    const engine = instance.exports;
    if (typeof engine._initialize === 'function') engine._initialize();
    engine.quelletStart(CHECK_RATE);
    return pitchOf(engine);
  } catch (error) {
    throw damaged(error);
  }
}
