// The web build's audio output: the tone engine's module (engine_module.wasm) inside an
// AudioWorkletProcessor, at the AudioContext's own rate. It renders one block of
// MIX_BLOCK_FRAMES when the previous one is used up and hands it out a render quantum at a
// time, so the engine sees the same sequence of whole blocks and setter calls as the desktop's
// mixer thread does.
//
// The messages on the port, both ways, are protocol.js's.

import {
  MIX_BLOCK_FRAMES, PROCESSOR_NAME, TO_WORKLET, effectMessage, engineImports, errorMessage, pitchOf,
  scenarioMessage, startedMessage,
} from './protocol.js';

// int16 -> float exactly: a float32 of n / 32768 converts back to n in the browsers' s16 path.
const SAMPLE_SCALE = 1 / 32768;
// The tone's return after an interruption: a suspended context (a hidden page, a locked
// phone, WebKit's "interrupted", another app taking the sound) stops the calls to process().
// When they come back, the rest of the block that was playing would go on at full level: a
// click. So after a pause longer than the browsers' own bursts of calls, that rest is dropped
// and the tone comes back from silence through the engine's glide, at the chosen pitch and
// loudness (as the desktop's does after a lost sound server).
const RESUME_PAUSE_MS = 100;

// NUL-terminated ASCII from the module's memory (a worklet has no TextDecoder).
function readText(memory, address) {
  const bytes = new Uint8Array(memory.buffer, address);
  const end = bytes.indexOf(0);
  const parts = [];
  for (let at = 0; at < end; at += 4096) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, Math.min(end, at + 4096))));
  }
  return parts.join('');
}

class QuelletProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.engine = null;
    this.samples = null;
    this.position = MIX_BLOCK_FRAMES;  // the first call renders the first block
    this.blocks = 0;
    this.startedSent = false;
    this.port.onmessage = (event) => this.onMessage(event.data);
    try {
      const bytes = options.processorOptions.wasm;
      const module = new WebAssembly.Module(bytes);
      const instance = new WebAssembly.Instance(module, engineImports(module));
      const engine = instance.exports;
      if (typeof engine._initialize === 'function') engine._initialize();
      this.rate = engine.quelletStart(sampleRate | 0);
      this.engine = engine;
    } catch (error) {
      this.port.postMessage(errorMessage(String(error && error.message || error)));
    }
  }

  // The sample buffer as int16, looked up again if the module's memory has grown.
  blockSamples() {
    if (!this.samples || this.samples.buffer !== this.engine.memory.buffer) {
      this.samples = new Int16Array(this.engine.memory.buffer, this.engine.quelletBlock(),
                                    MIX_BLOCK_FRAMES);
    }
    return this.samples;
  }

  onMessage(message) {
    if (!message || !this.engine) return;
    if (message.type === TO_WORKLET.COMMAND) {
      const answer = this.engine.quelletCommand(message.control | 0, message.value | 0);
      this.port.postMessage(effectMessage(message.control, message.value, answer,
                                          pitchOf(this.engine)));
    } else if (message.type === TO_WORKLET.SCENARIO) {
      this.port.postMessage(scenarioMessage(
        readText(this.engine.memory, this.engine.quelletScenario()), this.blocks));
    }
  }

  process(inputs, outputs) {
    const output = outputs[0];
    if (!this.engine || !output || output.length === 0) return true;
    if (!this.startedSent) {
      this.startedSent = true;
      this.port.postMessage(startedMessage(this.rate, pitchOf(this.engine)));
    }
    const now = Date.now();
    if (this.lastCall !== undefined && now - this.lastCall > RESUME_PAUSE_MS) {
      this.position = MIX_BLOCK_FRAMES;
      this.engine.quelletResumeFromSilence();
    }
    this.lastCall = now;
    const first = output[0];
    const frames = first.length;
    let done = 0;
    while (done < frames) {
      if (this.position >= MIX_BLOCK_FRAMES) {
        this.engine.quelletRender();
        this.blocks++;
        this.position = 0;
      }
      const samples = this.blockSamples();
      const count = Math.min(frames - done, MIX_BLOCK_FRAMES - this.position);
      for (let i = 0; i < count; i++) first[done + i] = samples[this.position + i] * SAMPLE_SCALE;
      this.position += count;
      done += count;
    }
    for (let channel = 1; channel < output.length; channel++) output[channel].set(first);
    return true;
  }
}

registerProcessor(PROCESSOR_NAME, QuelletProcessor);
