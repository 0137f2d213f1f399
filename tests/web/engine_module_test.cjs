// The page's engine module (engine_module.wasm) driven as the worklet drives it: commands
// between blocks, the blocks collected, then its scenario replayed by the native
// quellet-render, which must give the same bytes. Also its imports, exports, rates and what
// each command's answer says to show. The numbers it shares with the page come from the
// page's own protocol.js beside the module.
//
//   node engine_module_test.cjs WEB-BUILD/page/engine_module.wasm NATIVE-QUELLET-RENDER
//
// Without the module the test is skipped (exit 77), unless QUELLET_REQUIRE_WEB=1.
'use strict';
const fs = require('fs');
const path = require('path');
const {pathToFileURL} = require('url');
const {spawnSync} = require('child_process');

const [wasmPath, nativeRender] = process.argv.slice(2);
const SKIP = 77;
if (!wasmPath || !nativeRender) {
  console.log('usage: node engine_module_test.cjs ENGINE_MODULE.WASM NATIVE-QUELLET-RENDER');
  process.exit(2);
}
if (!fs.existsSync(wasmPath)) {
  const message = `no web build: ${wasmPath} is missing (emcmake cmake -S . -B build/web && ` +
      'cmake --build build/web)';
  if (process.env.QUELLET_REQUIRE_WEB === '1') {
    console.log('FAIL', message);
    process.exit(1);
  }
  console.log('SKIP', message);
  process.exit(SKIP);
}

const failures = [];
let checks = 0;
function check(name, condition, detail) {
  checks++;
  if (!condition) failures.push(name + (detail ? ': ' + detail : ''));
}

// The page's protocol module (an ES module) first, then the cases.
import(pathToFileURL(path.join(path.dirname(wasmPath), 'protocol.js')).href).then(main, (error) => {
  console.log('FAIL the page\'s protocol.js beside the module: ' + error.message);
  process.exitCode = 1;
});

function main(P) {
  const FRAMES = P.MIX_BLOCK_FRAMES;
  const AMPLITUDE = P.CONTROL_AMPLITUDE, OCTAVE = P.CONTROL_OCTAVE, NOTE = P.CONTROL_NOTE;
  const REFERENCE = P.CONTROL_REFERENCE, RESET = P.CONTROL_RESET;
  const TEMPERAMENT = P.CONTROL_TEMPERAMENT, KEY = P.CONTROL_KEY, VOICE = P.CONTROL_VOICE;
  const LIST_COUNTS = new Map([[TEMPERAMENT, P.TEMPERAMENT_TEXTS.length],
    [KEY, P.KEY_TEXTS.length], [VOICE, P.VOICE_TEXTS.length]]);
  const EXPORTS = ['memory', 'quelletStart', 'quelletBlock', 'quelletRender', 'quelletCommand',
    'quelletScenario', 'quelletSampleRate', 'quelletResumeFromSilence', 'quelletCents'];

  const engineModule = new WebAssembly.Module(fs.readFileSync(wasmPath));
  const imports = WebAssembly.Module.imports(engineModule);
  check('the module imports nothing', imports.length === 0, JSON.stringify(imports));
  const exported = WebAssembly.Module.exports(engineModule).map((e) => e.name);
  for (const name of EXPORTS) check(`export ${name}`, exported.includes(name));

  // One engine as the worklet holds it: a fresh instance, the blocks it rendered.
  class Engine {
    constructor() {
      this.x = new WebAssembly.Instance(engineModule, {}).exports;
      if (this.x._initialize) this.x._initialize();
      this.blocks = [];
    }
    render(count) {
      for (let i = 0; i < count; i++) {
        this.x.quelletRender();
        // The memory may have grown since the last block: a fresh view each time.
        this.blocks.push(Buffer.from(new Uint8Array(this.x.memory.buffer, this.x.quelletBlock(),
            FRAMES * 2)));
      }
    }
    scenario() {
      const bytes = new Uint8Array(this.x.memory.buffer, this.x.quelletScenario());
      return Buffer.from(bytes.subarray(0, bytes.indexOf(0))).toString('latin1');
    }
  }

  function replay(text) {
    const p = spawnSync(nativeRender, {input: text, maxBuffer: 1 << 30});
    if (p.status !== 0) return {error: `exit ${p.status}: ${p.stderr}`};
    return {samples: p.stdout};
  }

  function firstDifference(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; i += 2) {
      if (a.readInt16LE(i) !== b.readInt16LE(i)) {
        return `frame ${i / 2}: ${a.readInt16LE(i)} vs ${b.readInt16LE(i)}`;
      }
    }
    return `lengths ${a.length} vs ${b.length} bytes`;
  }

  // Plays `steps` ([control, value] or ['render', n]) on a fresh engine started at `contextRate`,
  // checks each command's answer against the dialog's model, and the replay of the scenario
  // against the blocks.
  function session(name, contextRate, steps, expectText) {
    const e = new Engine();
    const rate = contextRate >= 8000 && contextRate <= 384000 ? contextRate : 44100;
    check(`${name}: start returns the rate used`, e.x.quelletStart(contextRate) === rate);
    for (const [control, value] of steps) {
      if (control === 'render') {
        e.render(value);
        continue;
      }
      if (control === 'silence') {
        e.x.quelletResumeFromSilence();
        continue;
      }
      const answer = e.x.quelletCommand(control, value);
      // What the dialog shows after the command; an ignored one answers 0.
      const want = {octaveButton: -1, noteButton: -1, referenceItem: -1};
      let ignored = false;
      if (control === OCTAVE && value >= 0 && value < P.OCTAVE_COUNT) want.octaveButton = value;
      else if (control === NOTE && value >= 0 && value < P.NOTE_COUNT) want.noteButton = value;
      else if (control === RESET) want.referenceItem = P.REFERENCE_ITEM_DEFAULT;
      else if (control === AMPLITUDE) ignored = value < 0 || value > P.AMPLITUDE_MAX;
      else if (LIST_COUNTS.has(control)) ignored = value < 0 || value >= LIST_COUNTS.get(control);
      else if (control !== REFERENCE) ignored = true;
      else ignored = value < -1 || value >= P.REFERENCE_ITEM_COUNT;
      const got = P.effectOf(answer);
      if (JSON.stringify(got) !== JSON.stringify(want) || (ignored && answer !== 0)) {
        check(`${name}: command ${control} ${value} answer`, false,
            `${answer} ${JSON.stringify(got)}, wanted ${JSON.stringify(want)}`);
      }
    }
    check(`${name}: the rate it reports`, e.x.quelletSampleRate() === rate);
    const text = e.scenario();
    if (expectText !== undefined) {
      check(`${name}: scenario text`, text === expectText, JSON.stringify(text));
    }
    const played = Buffer.concat(e.blocks);
    const native = replay(text);
    check(`${name}: replayed natively`, native.samples !== undefined &&
        native.samples.equals(played), native.error || firstDifference(native.samples, played));
    return {engine: e, text};
  }

  const R = (n) => ['render', n];

  // The desktop's start-up: the slider's start position right after the start.
  session('start-up at 48000', 48000, [[AMPLITUDE, 33], R(20)],
      'rate 48000\nstart\namp 33\nrender 20\n');
  // Context rates the tables cannot use start at 44100.
  for (const rate of [8000, 11025, 22050, 44100, 96000, 192000, 384000, 7999, 384001, 0, -48000]) {
    session(`start-up at a context rate of ${rate}`, rate, [R(1), [AMPLITUDE, 33], R(3)]);
  }
  session('octave and note buttons', 44100, [
    [AMPLITUDE, 33], R(2), [OCTAVE, 0], R(1), [NOTE, 11], R(3), [OCTAVE, 4], [NOTE, 9], R(2),
    [NOTE, 9], R(1), [OCTAVE, 4], R(1), [OCTAVE, 3], [NOTE, 0], R(2)]);
  // quellet-render's `ref` retunes its own selection (C5), so A4 with another note selected must
  // come out as the selected note at the new A4.
  session('A4 with another note selected', 48000, [
    [AMPLITUDE, 50], [OCTAVE, 1], [NOTE, 9], R(2), [REFERENCE, 1], R(2), [RESET, 0], R(2)],
      'rate 48000\nstart\namp 50\nnote 12\nnote 21\nrender 2\nref 401\nnote 21\nrender 2\n' +
      'ref 440\nnote 21\nrender 2\n');
  // At 384000 a ramp is 6000 frames, longer than a block: an A4 that changes nothing (Reset at
  // 440, the item already chosen, none, which clamps to 400, twice) must not restart the fade.
  session('unchanged A4 in the middle of a fade', 384000, [
    [AMPLITUDE, 100], R(3), [NOTE, 5], R(1), [RESET, 0], R(1), [REFERENCE, 40], R(1),
    [NOTE, 7], R(1), [REFERENCE, -1], R(1), [REFERENCE, 0], R(1), [REFERENCE, -1], R(2),
    [OCTAVE, 0], R(1), [RESET, 0], R(1), [RESET, 0], R(3)]);
  session('slider through every position', 22050,
      [...Array(101).keys()].flatMap((p) => [[AMPLITUDE, (p * 37) % 101], R(p % 3)]));
  // Out of range values and unknown controls do nothing and answer 0.
  session('values out of range are ignored', 48000, [
    [AMPLITUDE, 20], R(1), [AMPLITUDE, 101], [AMPLITUDE, -1], [AMPLITUDE, 65536], [OCTAVE, 5],
    [OCTAVE, -1], [NOTE, 12], [NOTE, -1], [REFERENCE, 100], [REFERENCE, -2], [TEMPERAMENT, 7],
    [TEMPERAMENT, -1], [KEY, 12], [KEY, -1], [VOICE, 4], [VOICE, -1], [8, 0], [-1, 3], R(2)],
      'rate 48000\nstart\namp 20\nrender 3\n');

  // quellet-render's `temperament` and `key` retune its own selection (C5): where the page's
  // note keeps its pitch (A) they wait for the next change of pitch, and come before it.
  session('a temperament where the note keeps its pitch', 48000, [
    [AMPLITUDE, 33], R(2), [NOTE, 9], R(2), [TEMPERAMENT, 3], R(2), [NOTE, 4], R(2)],
      'rate 48000\nstart\namp 33\nrender 2\nnote 45\nrender 4\ntemperament 3\nnote 40\n' +
      'render 2\n');
  // Meantone on G leaves C where it was on C (both lie on its chain of equal fifths from A).
  session('a temperament and a key at C5', 48000, [
    [AMPLITUDE, 33], R(2), [TEMPERAMENT, 2], R(3), [KEY, 7], R(2), [TEMPERAMENT, 0], R(2)],
      'rate 48000\nstart\namp 33\nrender 2\ntemperament 2\nnote 36\nrender 5\nkey 7\n' +
      'temperament 0\nnote 36\nrender 2\n');
  // Each key under equal temperament moves nothing, and then a temperament on the last one.
  session('keys under equal temperament', 44100, [
    [AMPLITUDE, 60], [OCTAVE, 1], [NOTE, 4], R(1),
    ...[...Array(12).keys()].flatMap((k) => [[KEY, (k * 5) % 12], R(1)]), [TEMPERAMENT, 5],
    R(3), [REFERENCE, 42], R(2)]);
  // A voice is heard after a fade through silence; choosing it again changes nothing.
  session('a voice, twice, and the sine again', 48000, [
    [AMPLITUDE, 33], R(2), [VOICE, 3], R(3), [VOICE, 3], R(1), [VOICE, 0], R(2)],
      'rate 48000\nstart\namp 33\nrender 2\nvoice 3\nrender 4\nvoice 0\nrender 2\n');
  // At 384000 a fade outlasts a block: a voice and a temperament in the middle of one.
  session('voice and temperament in the middle of a fade', 384000, [
    [AMPLITUDE, 100], R(3), [VOICE, 1], R(1), [TEMPERAMENT, 4], R(1), [NOTE, 11], [VOICE, 2],
    R(1), [KEY, 3], [TEMPERAMENT, 6], R(4)]);

  // The cents the readout shows: from the engine's table, A at 0 in every temperament and key.
  {
    const e = new Engine();
    e.x.quelletStart(48000);
    check('equal temperament: 0 cents', e.x.quelletCents() === 0);
    e.x.quelletCommand(TEMPERAMENT, 3);
    e.x.quelletCommand(KEY, 7);
    e.x.quelletCommand(NOTE, 9);
    check('A under a temperament: 0 cents', e.x.quelletCents() === 0, `${e.x.quelletCents()}`);
    e.x.quelletCommand(NOTE, 4);
    // Werckmeister III on G: E is the table's entry 9 (A's on C) less entry 2 (D's on C), read
    // from the published C-based row.
    const WERCKMEISTER = [0, -9.775, -7.820, -5.865, -9.775, -1.955, -11.730, -3.910, -7.820,
      -11.730, -3.910, -7.820];
    const want = WERCKMEISTER[(4 - 7 + 12) % 12] - WERCKMEISTER[(9 - 7 + 12) % 12];
    check('E under Werckmeister III on G', Math.abs(e.x.quelletCents() - want) < 0.01,
        `${e.x.quelletCents()}, wanted ${want}`);
  }

  // The return from silence after a suspended context: in a steady tone, in the middle of a
  // fade-in (at 384000 a ramp outlasts a block), twice in a row, and after the slider's 0.
  session('return from silence', 48000, [
    [AMPLITUDE, 33], R(3), ['silence'], R(2), [NOTE, 4], ['silence'], R(2)],
      'rate 48000\nstart\namp 33\nrender 3\nsilence\nrender 2\nnote 40\nsilence\nrender 2\n');
  session('return from silence in a fade-in', 384000, [
    [AMPLITUDE, 100], R(3), [NOTE, 5], R(2), ['silence'], R(1), ['silence'], ['silence'], R(3),
    [AMPLITUDE, 0], R(2), ['silence'], [AMPLITUDE, 70], R(3)]);

  // Before the start nothing renders and nothing is written down; a second start starts afresh.
  {
    const e = new Engine();
    e.x.quelletRender();
    check('before the start: silence', new Int16Array(e.x.memory.buffer, e.x.quelletBlock(), FRAMES)
        .every((v) => v === 0));
    check('before the start: commands do nothing', e.x.quelletCommand(NOTE, 3) === 0);
    check('before the start: empty scenario', e.scenario() === '');
    e.x.quelletStart(44100);
    e.x.quelletCommand(AMPLITUDE, 80);
    e.x.quelletCommand(NOTE, 4);
    e.render(5);
    e.blocks = [];
    check('second start: rate', e.x.quelletStart(96000) === 96000);
    check('second start: the rate it reports', e.x.quelletSampleRate() === 96000);
    e.x.quelletCommand(AMPLITUDE, 33);
    e.render(4);
    const text = e.scenario();
    check('second start: scenario afresh', text === 'rate 96000\nstart\namp 33\nrender 4\n', text);
    const native = replay(text);
    check('second start: replayed',
        native.samples && native.samples.equals(Buffer.concat(e.blocks)));
  }

  // A long scenario outgrows the module's first text buffer and its memory: the memory grows and
  // the text stays whole.
  {
    const steps = [R(1)];
    for (let i = 0; i < 150000; i++) steps.push([AMPLITUDE, i % 2 ? 100 : 0]);
    steps.push(R(2), [NOTE, 4], R(1));
    const pagesBefore = new Engine().x.memory.buffer.byteLength;
    const {engine, text} = session('a scenario that grows the memory', 48000, steps);
    check('the memory grew', engine.x.memory.buffer.byteLength > pagesBefore,
        `${pagesBefore} -> ${engine.x.memory.buffer.byteLength}`);
    check('no line lost', text.split('\n').length === 150000 + 6, `${text.split('\n').length}`);
  }

  // Random sessions as a user plays: the commands and the blocks between them interleaved.
  let seed = 20261225;
  function random(n) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  }
  for (let s = 0; s < 12; s++) {
    const rate = [44100, 48000, 96000, 192000, 384000, 22050, 8000, 11025][random(8)];
    const steps = [[AMPLITUDE, 33]];
    for (let i = 0; i < 300; i++) {
      const kind = random(10);
      if (kind < 3) steps.push(R(random(4)));
      else if (kind < 5) steps.push([AMPLITUDE, random(101)]);
      else if (kind < 6) steps.push([OCTAVE, random(5)]);
      else if (kind < 8) steps.push([NOTE, random(12)]);
      else if (kind < 9) steps.push([REFERENCE, random(102) - 1]);
      else steps.push([RESET, 0]);
    }
    steps.push(R(2));
    session(`random session ${s} at ${rate}`, rate, steps);
  }
  // And with the temperament, its key and the voice among them.
  for (let s = 0; s < 12; s++) {
    const rate = [44100, 48000, 96000, 384000, 8000][random(5)];
    const steps = [[AMPLITUDE, 33]];
    for (let i = 0; i < 300; i++) {
      const kind = random(10);
      if (kind < 3) steps.push(R(random(4)));
      else if (kind < 4) steps.push([OCTAVE, random(5)]);
      else if (kind < 6) steps.push([NOTE, random(12)]);
      else if (kind < 7) steps.push([REFERENCE, random(100)]);
      else if (kind < 8) steps.push([TEMPERAMENT, random(P.TEMPERAMENT_TEXTS.length)]);
      else if (kind < 9) steps.push([KEY, random(P.KEY_TEXTS.length)]);
      else steps.push([VOICE, random(P.VOICE_TEXTS.length)]);
    }
    steps.push(R(2));
    session(`random session with temperaments and voices ${s} at ${rate}`, rate, steps);
  }

  for (const f of failures) console.log('FAIL', f);
  console.log(`${checks - failures.length} passed, ${failures.length} failed`);
  process.exitCode = failures.length ? 1 : 0;
}
