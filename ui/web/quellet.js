// The web front end: the dialog built from the dialog table (dialog_layout.js, made from
// ui/dialog_layout.h at build time), its keys, and the audio path: an AudioContext at its own
// rate running the engine's worklet, created by the first gesture (browsers keep audio
// silent until one).
'use strict';

(function () {
  // The selection at start (ui/tone_selection.h): octave "5", note "C", "440Hz", 33 %.
  const OCTAVE_COUNT = 5;
  const NOTE_COUNT = 12;
  const START_OCTAVE = 3;
  const START_NOTE = 0;
  const REFERENCE_PITCH_MIN = 400;
  const REFERENCE_ITEM_COUNT = 100;
  const REFERENCE_ITEM_DEFAULT = 40;
  const START_AMPLITUDE_PERCENT = 33;

  // Commands of the engine module, and the bits of what it returns.
  const CONTROL_AMPLITUDE = 0;
  const CONTROL_OCTAVE = 1;
  const CONTROL_NOTE = 2;
  const CONTROL_TUNING = 3;
  const CONTROL_RESET = 4;
  const EFFECT_OCTAVE = 1;
  const EFFECT_NOTE = 2;
  const EFFECT_DEFAULT_PITCH = 4;

  // The slider as the Windows trackbar: 0..100, a line is 1, a page a fifth of the range;
  // Left/Up and PageUp lower it, Right/Down and PageDown raise it.
  const SLIDER_MAX = 100;
  const SLIDER_KEY_STEPS = {
    ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1, PageUp: -20, PageDown: 20,
  };
  // The slider's drawing in dialog units: room at each end, and the thumb's width; the ticks
  // sit under the thumb's centre at their values. quellet.css reads them.
  const SLIDER_END_ROOM = 4;
  const SLIDER_THUMB_WIDTH = 6;

  const ENGINE_FILE = 'quellet_engine.wasm';
  const WORKLET_FILE = 'audio_output_worklet.js';

  const page = {
    slider: null,
    octaves: [],
    notes: [],
    tuning: null,
    reset: null,
    tickCaptions: [],
    captions: [],
    hint: null,
    error: null,
    engineBytes: null,   // Promise of the module's bytes, fetched before any gesture
    context: null,
    node: null,
    started: false,      // the worklet renders
    engineRate: 0,
    pending: [],         // commands made before the worklet existed
    scenarioReplies: [],
    lastTuningItem: REFERENCE_ITEM_DEFAULT,
    failed: false,
    wakeLock: null,
  };

  // What a speech synthesiser should say for a note: it reads "C#" as "C number sign".
  function spokenNote(text) {
    return text.replace('#', ' sharp');
  }

  function idFromName(name) {
    return name.toLowerCase().replace(/[^a-z0-9]+/g, '-');
  }

  function place(element, x, y, width, height) {
    element.classList.add('placed');
    element.style.setProperty('--x', x);
    element.style.setProperty('--y', y);
    element.style.setProperty('--w', width);
    element.style.setProperty('--h', height);
  }

  // ---- The dialog, in template order (which is the tab order) ----

  function buildDialog() {
    const table = window.QUELLET_DIALOG;
    if (!table) throw new Error('dialog_layout.js is missing');
    const ids = table.ids;
    const root = document.getElementById('controls');
    document.documentElement.style.setProperty('--dialog-width', table.width);
    document.documentElement.style.setProperty('--dialog-height', table.height);
    root.style.setProperty('--slider-end-room', SLIDER_END_ROOM);
    root.style.setProperty('--slider-thumb-width', SLIDER_THUMB_WIDTH);

    let caption = null;  // the last group caption: "Octave:" names the octave row
    let row = null;      // the radio group being filled
    for (const [id, cls, text, x, y, width, height] of table.controls) {
      if (cls === 'Static' && /^\d+%$/.test(text)) {
        // The slider's scale; the slider's value text says the same to a screen reader.
        const tick = document.createElement('span');
        tick.className = 'tick-caption';
        tick.textContent = text;
        tick.setAttribute('aria-hidden', 'true');
        place(tick, x, y, width, height);
        root.append(tick);
        page.tickCaptions.push({element: tick, value: parseInt(text, 10), x, width});
        continue;
      }
      if (cls === 'Static') {
        const label = document.createElement('label');
        label.className = 'caption';
        label.textContent = text;
        caption = {element: label, name: text.replace(/:$/, ''), x, y, width, height};
        label.id = idFromName(caption.name) + '-caption';
        place(label, x, y, width, height);
        root.append(label);
        page.captions.push(caption);
        row = null;
        continue;
      }
      if (id === ids.amplitude) {
        root.append(buildSlider(caption, x, y, width, height));
      } else if (id >= ids.firstOctave && id < ids.firstOctave + OCTAVE_COUNT) {
        row = row || buildRow(root, caption);
        const index = id - ids.firstOctave;
        const button = buildRadio(row, 'octave-' + text, 'Octave ' + text, text, x, y, width, height);
        button.addEventListener('click', () => command(CONTROL_OCTAVE, index));
        page.octaves[index] = button;
      } else if (id >= ids.firstNote && id < ids.firstNote + NOTE_COUNT) {
        row = row || buildRow(root, caption);
        const index = id - ids.firstNote;
        const button = buildRadio(row, 'note-' + index, spokenNote(text), text, x, y, width, height);
        button.addEventListener('click', () => command(CONTROL_NOTE, index));
        page.notes[index] = button;
      } else if (id === ids.tuning) {
        root.append(buildTuningList(caption, x, y, width, height));
      } else if (id === ids.reset) {
        const button = document.createElement('button');
        button.type = 'button';
        button.id = 'reset';
        button.textContent = text;
        place(button, x, y, width, height);
        button.addEventListener('click', () => command(CONTROL_RESET, 0));
        button.addEventListener('keydown', onResetKey);
        page.reset = button;
        root.append(button);
      } else {
        throw new Error('the dialog table has a control this page does not know: ' + id);
      }
    }
    if (!page.slider || page.octaves.length !== OCTAVE_COUNT || page.notes.length !== NOTE_COUNT ||
        !page.tuning || !page.reset) {
      throw new Error('the dialog table lacks some of the controls');
    }
    highlight(page.octaves, START_OCTAVE);
    highlight(page.notes, START_NOTE);
    buildTicks(root);
  }

  function buildSlider(caption, x, y, width, height) {
    const slider = document.createElement('input');
    slider.type = 'range';
    slider.id = 'amplitude';
    slider.min = '0';
    slider.max = String(SLIDER_MAX);
    slider.step = '1';
    slider.value = String(START_AMPLITUDE_PERCENT);
    slider.setAttribute('aria-label', caption ? caption.name : 'Amplitude');
    if (caption) caption.element.htmlFor = slider.id;
    place(slider, x, y, width, height);
    slider.addEventListener('input', () => amplitudeChanged());
    slider.addEventListener('keydown', onSliderKey);
    page.slider = slider;
    showAmplitudeValue();
    return slider;
  }

  function buildTicks(root) {
    const slider = page.slider;
    // A tick over each of the table's captions under the slider ("0%" .. "100%").
    for (const {value} of page.tickCaptions) {
      const tick = document.createElement('span');
      tick.className = 'tick';
      tick.setAttribute('aria-hidden', 'true');
      tick.style.setProperty('--x', tickPosition(value));
      tick.style.setProperty('--y', slider.style.getPropertyValue('--y'));
      root.append(tick);
    }
  }

  // Where the thumb's centre is at `value`, in dialog units from the dialog's left edge.
  function tickPosition(value) {
    const x = Number(page.slider.style.getPropertyValue('--x'));
    const width = Number(page.slider.style.getPropertyValue('--w'));
    const travel = width - 2 * SLIDER_END_ROOM - SLIDER_THUMB_WIDTH;
    return x + SLIDER_END_ROOM + SLIDER_THUMB_WIDTH / 2 + (travel * value) / SLIDER_MAX;
  }

  function buildRow(root, caption) {
    const row = document.createElement('div');
    row.setAttribute('role', 'radiogroup');
    row.setAttribute('aria-label', caption.name);
    row.id = idFromName(caption.name) + '-group';
    row.addEventListener('keydown', onRowKey);
    root.append(row);
    return row;
  }

  function buildRadio(row, id, name, text, x, y, width, height) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = id;
    button.textContent = text;
    button.setAttribute('role', 'radio');
    button.setAttribute('aria-checked', 'false');
    if (name !== text) button.setAttribute('aria-label', name);
    place(button, x, y, width, height);
    row.append(button);
    return button;
  }

  function buildTuningList(caption, x, y, width, height) {
    const list = document.createElement('select');
    list.id = 'a4-tuning';
    list.setAttribute('aria-label', caption ? caption.name : 'A4 tuning');
    if (caption) caption.element.htmlFor = list.id;
    for (let item = 0; item < REFERENCE_ITEM_COUNT; item++) {
      list.add(new Option(REFERENCE_PITCH_MIN + item + 'Hz'));
    }
    list.selectedIndex = REFERENCE_ITEM_DEFAULT;
    place(list, x, y, width, height);
    list.addEventListener('input', tuningChanged);
    list.addEventListener('change', tuningChanged);
    list.addEventListener('keydown', onTuningKey);
    page.tuning = list;
    return list;
  }

  // The template's widths fit its own font. Captions in a wider font keep one size for all,
  // as large as lets each end before the control to its right (or the dialog's edge).
  function fitCaptions() {
    const root = document.getElementById('controls');
    root.style.setProperty('--font-fit', 1);
    const unit = root.getBoundingClientRect().width / window.QUELLET_DIALOG.width;
    if (!(unit > 0)) return;
    let fit = 1;
    for (const caption of page.captions) {
      const room = roomRightOf(caption) - 1;
      const needed = caption.element.scrollWidth / unit;
      if (needed > room) fit = Math.min(fit, room / needed);
    }
    root.style.setProperty('--font-fit', fit.toFixed(3));
  }

  function roomRightOf(caption) {
    const table = window.QUELLET_DIALOG;
    let edge = table.width;
    for (const [, , , x, y, , height] of table.controls) {
      if (x > caption.x && y < caption.y + caption.height && y + height > caption.y) {
        edge = Math.min(edge, x);
      }
    }
    return edge - caption.x;
  }

  // The captions under the ticks, centred on them and kept inside the dialog.
  function placeTickCaptions() {
    const root = document.getElementById('controls');
    const unit = root.getBoundingClientRect().width / window.QUELLET_DIALOG.width;
    if (!(unit > 0)) return;
    for (const caption of page.tickCaptions) {
      const width = caption.element.scrollWidth / unit;
      const left = Math.max(0, Math.min(window.QUELLET_DIALOG.width - width,
                                        tickPosition(caption.value) - width / 2));
      caption.element.style.setProperty('--x', left.toFixed(2));
      caption.element.style.setProperty('--w', width.toFixed(2));
    }
  }

  function layoutText() {
    fitCaptions();
    placeTickCaptions();
  }

  // ---- What the controls do ----

  function highlight(row, index) {
    row.forEach((button, i) => button.setAttribute('aria-checked', i === index ? 'true' : 'false'));
  }

  function showAmplitudeValue() {
    page.slider.setAttribute('aria-valuetext', page.slider.value + '%');
  }

  function amplitudeChanged() {
    showAmplitudeValue();
    command(CONTROL_AMPLITUDE, page.slider.valueAsNumber);
  }

  function tuningChanged() {
    const item = page.tuning.selectedIndex;
    if (item === page.lastTuningItem) return;
    page.lastTuningItem = item;
    command(CONTROL_TUNING, item);
  }

  function command(control, value) {
    if (page.node) page.node.port.postMessage({type: 'command', control, value});
    else if (!page.failed) page.pending.push({type: 'command', control, value});
  }

  function applyEffect(message) {
    if (message.effect & EFFECT_OCTAVE) highlight(page.octaves, message.octave);
    if (message.effect & EFFECT_NOTE) highlight(page.notes, message.note);
    if (message.effect & EFFECT_DEFAULT_PITCH) {
      page.tuning.selectedIndex = REFERENCE_ITEM_DEFAULT;
      page.lastTuningItem = REFERENCE_ITEM_DEFAULT;
    }
  }

  // ---- Keys ----

  function plainKey(event) {
    return !event.altKey && !event.ctrlKey && !event.metaKey;
  }

  function onSliderKey(event) {
    if (!plainKey(event)) return;
    const slider = page.slider;
    let value = slider.valueAsNumber;
    if (event.key in SLIDER_KEY_STEPS) value += SLIDER_KEY_STEPS[event.key];
    else if (event.key === 'Home') value = 0;
    else if (event.key === 'End') value = SLIDER_MAX;
    else return;
    event.preventDefault();
    // Like the trackbar, every key reports the position, moved or not.
    slider.value = String(Math.max(0, Math.min(SLIDER_MAX, value)));
    amplitudeChanged();
  }

  // Within the octave and note rows the arrows move the focus, Left/Up to the previous button
  // and Right/Down to the next, wrapping at the ends; Space or Enter then presses it.
  function onRowKey(event) {
    if (!plainKey(event) || event.shiftKey) return;
    const step = {ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1}[event.key];
    if (!step) return;
    const buttons = Array.from(event.currentTarget.querySelectorAll('[role="radio"]'));
    const index = buttons.indexOf(document.activeElement);
    if (index < 0) return;
    event.preventDefault();
    buttons[(index + step + buttons.length) % buttons.length].focus();
  }

  // Reset shares its group with the list: an arrow goes back to the list.
  function onResetKey(event) {
    if (!plainKey(event) || event.shiftKey) return;
    if (!['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown'].includes(event.key)) return;
    event.preventDefault();
    page.tuning.focus();
  }

  // The closed list steps with Left/Right as with Up/Down.
  function onTuningKey(event) {
    if (!plainKey(event) || event.shiftKey) return;
    const step = {ArrowLeft: -1, ArrowRight: 1}[event.key];
    if (!step) return;
    event.preventDefault();
    const list = page.tuning;
    list.selectedIndex = Math.max(0, Math.min(REFERENCE_ITEM_COUNT - 1, list.selectedIndex + step));
    tuningChanged();
  }

  // ---- Sound ----

  function tonePlaying() {
    return page.started && page.context !== null && page.context.state === 'running';
  }

  function updateHint() {
    const show = !page.failed && !tonePlaying();
    page.hint.hidden = !show;
    if (show) page.slider.setAttribute('aria-describedby', 'start-hint');
    else page.slider.removeAttribute('aria-describedby');
  }

  function showError(text) {
    page.failed = true;
    page.pending = [];
    page.error.textContent = text;
    page.error.hidden = false;
    updateHint();
  }

  function missingFeature() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.Module !== 'function') {
      return 'This browser cannot run WebAssembly, which the tone engine needs. ' +
             'A current Firefox, Chrome, Edge or Safari can.';
    }
    if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function') {
      if (window.isSecureContext === false) {
        return 'This browser plays generated sound only on secure pages: open this page ' +
               'through https, or from this computer at http://localhost or http://127.0.0.1.';
      }
      return 'This browser has no AudioWorklet, which the tone needs. ' +
             'A current Firefox, Chrome, Edge or Safari has.';
    }
    return null;
  }

  // Any key but Esc, a click or a tap starts the tone; while it is not playing, a key that
  // (re)starts it does nothing else. A click or tap on a control also acts.
  function onGesture(event) {
    if (page.failed) return;
    if (event.type === 'keydown' && (event.key === 'Escape' || event.key === 'Esc')) return;
    // Only events that let a page start sound: a touch's pointerdown does not, its pointerup does.
    if (navigator.userActivation && !navigator.userActivation.isActive) return;
    if (event.type === 'keydown' && !tonePlaying()) {
      event.preventDefault();
      event.stopPropagation();
    }
    startAudio();
  }

  function startAudio() {
    if (page.context) {
      if (page.context.state !== 'running' && page.context.state !== 'closed') {
        page.context.resume().catch(() => {});
      }
      keepScreenOn();
      return;
    }
    let context;
    try {
      context = new AudioContext();
    } catch (error) {
      showError('The browser could not open its audio output: ' + error.message);
      return;
    }
    page.context = context;
    context.addEventListener('statechange', () => {
      updateHint();
      if (context.state === 'running') keepScreenOn();
    });
    if (context.state !== 'running') context.resume().catch(() => {});
    context.audioWorklet.addModule(WORKLET_FILE)
      .then(() => page.engineBytes)
      .then((bytes) => {
        const node = new AudioWorkletNode(context, 'quellet', {
          numberOfInputs: 0,
          numberOfOutputs: 1,
          outputChannelCount: [1],
          processorOptions: {wasm: bytes},
        });
        node.port.onmessage = (event) => onWorkletMessage(event.data);
        node.addEventListener('processorerror', () => showError('The tone engine stopped.'));
        node.connect(context.destination);
        page.node = node;
        // As the desktop dialog does when it opens: the start amplitude, then what the user
        // has already done.
        node.port.postMessage({type: 'command', control: CONTROL_AMPLITUDE,
                               value: START_AMPLITUDE_PERCENT});
        for (const message of page.pending) node.port.postMessage(message);
        page.pending = [];
      })
      .catch((error) => showError('The tone could not be started: ' + error.message));
  }

  function onWorkletMessage(message) {
    if (message.type === 'effect') {
      applyEffect(message);
    } else if (message.type === 'started') {
      page.started = true;
      page.engineRate = message.rate;
      updateHint();
      keepScreenOn();
    } else if (message.type === 'scenario') {
      const reply = page.scenarioReplies.shift();
      if (reply) reply({text: message.text, blocks: message.blocks});
    } else if (message.type === 'error') {
      showError('The tone engine could not be started: ' + message.message);
    }
  }

  // Tuning takes both hands: while the tone plays, the screen (and with it the tone, on a
  // phone) stays on where the browser allows it.
  function keepScreenOn() {
    if (!navigator.wakeLock || page.wakeLock || document.visibilityState !== 'visible') return;
    if (!tonePlaying()) return;
    page.wakeLock = navigator.wakeLock.request('screen');
    page.wakeLock.then((lock) => {
      lock.addEventListener('release', () => { page.wakeLock = null; });
    }, () => { page.wakeLock = null; });
  }

  function onVisibilityChange() {
    if (document.visibilityState !== 'visible' || !page.context) return;
    // A phone suspends (WebKit: interrupts) the sound while the page is hidden.
    const state = page.context.state;
    if (state === 'suspended' || state === 'interrupted') page.context.resume().catch(() => {});
    keepScreenOn();
  }

  // ---- For tests ----

  function state() {
    return {
      context: page.context ? page.context.state : 'none',
      sampleRate: page.context ? page.context.sampleRate : 0,
      engineRate: page.engineRate,
      started: page.started,
    };
  }

  function scenario() {
    if (!page.node) return Promise.resolve({text: '', blocks: 0});
    return new Promise((resolve) => {
      page.scenarioReplies.push(resolve);
      page.node.port.postMessage({type: 'scenario'});
    });
  }

  function setUp() {
    page.hint = document.getElementById('start-hint');
    page.error = document.getElementById('error');
    try {
      buildDialog();
    } catch (error) {
      showError('The page could not be set up: ' + error.message);
      throw error;
    }
    layoutText();
    window.addEventListener('resize', layoutText);
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(layoutText);
    // The dialog's first tab stop has the focus, as on the desktop.
    page.slider.focus({preventScroll: true, focusVisible: false});
    updateHint();

    const missing = missingFeature();
    if (missing) {
      showError(missing);
      return Promise.resolve();
    }
    page.engineBytes = fetch(ENGINE_FILE).then((response) => {
      if (!response.ok) throw new Error(ENGINE_FILE + ': ' + response.status + ' ' + response.statusText);
      return response.arrayBuffer();
    });
    for (const type of ['keydown', 'pointerdown', 'pointerup', 'touchend', 'click']) {
      window.addEventListener(type, onGesture, true);
    }
    document.addEventListener('visibilitychange', onVisibilityChange);
    return page.engineBytes.then(() => undefined, (error) => {
      showError('The tone engine could not be loaded (' + error.message + ').');
    });
  }

  // What a phone's browser does to a hidden page: the context suspended under the page.
  function interrupt() {
    return page.context ? page.context.suspend() : Promise.resolve();
  }

  let resolveReady;
  window.quellet = {
    ready: new Promise((resolve) => { resolveReady = resolve; }),
    state,
    scenario,
    interrupt,
  };
  function run() {
    let setup;
    try {
      setup = setUp();
    } catch (error) {
      resolveReady();
      throw error;
    }
    setup.then(resolveReady);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run);
  else run();
})();

// ---- Offline ----
// service_worker.js keeps every file of this release, so that after one visit the page loads
// and plays without a network. Browsers allow it on https pages and on localhost only.
(function () {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  const register = () => navigator.serviceWorker.register('service_worker.js').catch(() => {});
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register);
})();
