// The dialog: its controls are in index.html already, written by the build from the dialog
// table (dialog_layout.js, made from ui/dialog_layout.h) and placed by quellet.css; here they
// are found, wired to their commands, and their captions fitted to the font at hand.
import {DIALOG} from './dialog_layout.js';
import {
  AMPLITUDE_MAX, CONTROL_AMPLITUDE, CONTROL_KEY, CONTROL_NOTE, CONTROL_OCTAVE, CONTROL_REFERENCE,
  CONTROL_RESET, CONTROL_TEMPERAMENT, CONTROL_VOICE, NOTE_COUNT, OCTAVE_COUNT,
  REFERENCE_ITEM_DEFAULT,
} from './protocol.js';

export const dialog = {
  root: null,  // #controls, which holds them
  slider: null,
  octaves: [],
  notes: [],
  tuning: null,
  reset: null,
  lists: [],      // the Temperament, Key and Sound lists: {element, control, last}
  play: null,     // the page's own controls after the dialog's: the play control, and the
  readout: null,  // readout
  readoutText: '',
  readoutMark: null,  // beside the readout while the tone sounds
  said: null,     // the polite status a screen reader hears the pitch from
  shown: false,   // the readout has had its first text (at load, not spoken)
  tickCaptions: [],
  captions: [],
  lastTuningItem: REFERENCE_ITEM_DEFAULT,
  command: null,  // (control, value): passes a control's action on
};

function element(id) {
  const found = document.getElementById(id);
  if (!found) throw new Error('the page lacks the control ' + id);
  return found;
}

// The element the build wrote for row `row` of the dialog table.
function rowElement(row, text) {
  const found = dialog.root.querySelector('[data-row="' + row + '"]');
  if (!found) throw new Error('the page lacks the control ' + (text || row));
  return found;
}

// Finds the controls of the table, in template order (which is the tab order), and wires them;
// `command` passes a control's action on.
export function wireDialog(command) {
  dialog.command = command;
  const ids = DIALOG.ids;
  dialog.root = element('controls');
  let caption = null;  // the last group caption: "Octave:" names the octave row
  DIALOG.controls.forEach(([id, cls, text, x, y, width, height], row) => {
    if (id === ids.readout) {
      // The page's own readout (#readout) stands for it.
    } else if (cls === 'Static' && /^\d+%$/.test(text)) {
      const value = parseInt(text, 10);
      dialog.tickCaptions.push({element: rowElement(row, text), value, x, width});
    } else if (cls === 'Static') {
      caption = {element: rowElement(row, text), x, y, width, height};
      dialog.captions.push(caption);
    } else if (id === ids.amplitude) {
      dialog.slider = rowElement(row);
      dialog.slider.addEventListener('input', () => amplitudeChanged());
    } else if (id >= ids.firstOctave && id < ids.firstOctave + OCTAVE_COUNT) {
      const index = id - ids.firstOctave;
      const button = rowElement(row);
      button.addEventListener('click', () => command(CONTROL_OCTAVE, index));
      dialog.octaves[index] = button;
    } else if (id >= ids.firstNote && id < ids.firstNote + NOTE_COUNT) {
      const index = id - ids.firstNote;
      const button = rowElement(row);
      button.addEventListener('click', () => command(CONTROL_NOTE, index));
      dialog.notes[index] = button;
    } else if (id === ids.tuning) {
      dialog.tuning = rowElement(row);
      dialog.tuning.addEventListener('input', tuningChanged);
      dialog.tuning.addEventListener('change', tuningChanged);
    } else if (id === ids.reset) {
      dialog.reset = rowElement(row);
      dialog.reset.addEventListener('click', () => command(CONTROL_RESET, 0));
    } else if (id === ids.temperament || id === ids.key || id === ids.voice) {
      const control = id === ids.temperament ? CONTROL_TEMPERAMENT
        : id === ids.key ? CONTROL_KEY : CONTROL_VOICE;
      const list = {element: rowElement(row), control, last: 0};
      const changed = () => listChanged(list);
      list.element.addEventListener('input', changed);
      list.element.addEventListener('change', changed);
      dialog.lists.push(list);
    } else {
      throw new Error('the dialog table has a control this page does not know: ' + id);
    }
  });
  if (!dialog.slider || dialog.octaves.length !== OCTAVE_COUNT ||
      dialog.notes.length !== NOTE_COUNT || !dialog.tuning || !dialog.reset ||
      dialog.lists.length !== 3) {
    throw new Error('the dialog table lacks some of the controls');
  }
  dialog.play = element('stop');
  dialog.readout = element('readout');
  dialog.said = element('pitch-said');
  for (const control of [dialog.slider, ...dialog.octaves, ...dialog.notes, dialog.tuning,
    dialog.reset, ...dialog.lists.map((list) => list.element), dialog.play]) {
    control.disabled = false;
  }
}

// Where the thumb's centre is at `value`, in dialog units from the dialog's left edge.
function tickPosition(value) {
  const slider = DIALOG.controls.find(([id]) => id === DIALOG.ids.amplitude);
  const [, , , x, , width] = slider;
  const {endRoom, thumbWidth} = DIALOG.slider;
  const travel = width - 2 * endRoom - thumbWidth;
  return x + endRoom + thumbWidth / 2 + (travel * value) / AMPLITUDE_MAX;
}

// One dialog unit across, in CSS pixels.
function dialogUnit() {
  return dialog.root.getBoundingClientRect().width / DIALOG.width;
}

// The template's widths fit its own font. Captions in a wider font keep one size for all,
// as large as lets each end before the control to its right (or the dialog's edge). The
// lists beyond A4 make room for their captions themselves (quellet.css).
function fitCaptions() {
  dialog.root.style.setProperty('--font-fit', 1);
  const unit = dialogUnit();
  if (!(unit > 0)) return;
  let fit = 1;
  for (const caption of dialog.captions) {
    if (caption.element.closest('#lists')) continue;
    const room = roomRightOf(caption) - 1;
    const needed = caption.element.scrollWidth / unit;
    if (needed > room) fit = Math.min(fit, room / needed);
  }
  dialog.root.style.setProperty('--font-fit', fit.toFixed(3));
}

function roomRightOf(caption) {
  let edge = DIALOG.width;
  for (const [, , , x, y, , height] of DIALOG.controls) {
    if (x > caption.x && y < caption.y + caption.height && y + height > caption.y) {
      edge = Math.min(edge, x);
    }
  }
  return edge - caption.x;
}

// The captions under the ticks, centred on them and kept inside the dialog.
function placeTickCaptions() {
  const unit = dialogUnit();
  if (!(unit > 0)) return;
  for (const caption of dialog.tickCaptions) {
    const width = caption.element.scrollWidth / unit;
    const left = Math.max(0, Math.min(DIALOG.width - width,
                                      tickPosition(caption.value) - width / 2));
    caption.element.style.setProperty('--x', left.toFixed(2));
    caption.element.style.setProperty('--w', width.toFixed(2));
  }
}

export function layoutText() {
  fitCaptions();
  placeTickCaptions();
}

// ---- What the controls show ----

function highlight(row, index) {
  row.forEach((button, i) => button.setAttribute('aria-checked', i === index ? 'true' : 'false'));
}

function showAmplitudeValue() {
  dialog.slider.setAttribute('aria-valuetext', dialog.slider.value + '%');
}

// The slider moved, or a key reported its position.
export function amplitudeChanged() {
  showAmplitudeValue();
  dialog.command(CONTROL_AMPLITUDE, dialog.slider.valueAsNumber);
}

export function tuningChanged() {
  const item = dialog.tuning.selectedIndex;
  if (item === dialog.lastTuningItem) return;
  dialog.lastTuningItem = item;
  dialog.command(CONTROL_REFERENCE, item);
}

// A list beyond A4 reported its item (each of input and change, once per choice).
function listChanged(list) {
  const item = list.element.selectedIndex;
  if (item < 0 || item === list.last) return;
  list.last = item;
  dialog.command(list.control, item);
}

// What the status says after a change: the whole pitch, or only the frequency (the control
// said the rest).
const SAY_WHOLE = 'whole';
const SAY_FREQUENCY = 'frequency';

// How far the temperament moves the note, as the desktop readout writes it: tenths of a cent,
// halves away from zero, nothing where that is 0.0; a real minus sign. {shown, spoken}.
function centsText(cents) {
  const tenths = Math.sign(cents) * Math.round(Math.abs(cents) * 10);
  if (!tenths) return null;
  const size = (Math.abs(tenths) / 10).toFixed(1) + ' cents';
  return tenths < 0 ? {shown: '\u2212' + size, spoken: 'minus ' + size}
    : {shown: '+' + size, spoken: 'plus ' + size};
}

// "C5  523.25 Hz  A4 440Hz", or "E4  327.03 Hz −13.7 cents  A4 440Hz" in a temperament: the
// note the engine sounds with its octave, the frequency it computed, its distance from equal
// temperament and A4 as the list writes it; `pitch` is protocol.js's pitchOf. Replaced whole
// and only when it changes. A screen reader hears each change once: the readout itself is not
// live; the polite status beside it says what no control said. A note, an octave or a list
// speaks its own new value, so the status adds only a changed frequency (and its cents); Reset
// and the tone's start say nothing of the pitch, so it says it all. Nothing at load.
export function showPitch(pitch, said = SAY_WHOLE) {
  const noteIndex = pitch.noteIndex % NOTE_COUNT;
  const octave = dialog.octaves[Math.floor(pitch.noteIndex / NOTE_COUNT)];
  const note = dialog.notes[noteIndex];
  if (!octave || !note || !(pitch.frequency > 0)) return;
  const name = note.textContent + octave.textContent;
  const shown = document.createElement('span');
  shown.textContent = name;
  shown.setAttribute('aria-hidden', 'true');
  const spoken = document.createElement('span');
  spoken.className = 'spoken';
  // What a speech synthesiser should say: it reads "C#" as "C number sign".
  spoken.textContent = DIALOG.spokenNames.get(DIALOG.ids.firstNote + noteIndex) + ' ' +
                       octave.textContent;
  const sounding = document.createElement('span');
  sounding.className = 'readout-pitch';
  sounding.append(shown, spoken, ' ' + pitch.frequency.toFixed(2) + ' Hz');
  const reference = document.createElement('span');
  reference.className = 'readout-reference';
  reference.textContent = 'A4 ' + pitch.referencePitch + 'Hz';
  const cents = centsText(pitch.cents || 0);
  const parts = [dialog.readoutMark, sounding];
  if (cents) {
    const deviation = document.createElement('span');
    deviation.className = 'readout-cents';
    const shownCents = document.createElement('span');
    shownCents.textContent = cents.shown;
    shownCents.setAttribute('aria-hidden', 'true');
    const spokenCents = document.createElement('span');
    spokenCents.className = 'spoken';
    spokenCents.textContent = cents.spoken;
    deviation.append(shownCents, spokenCents);
    parts.push(' ', deviation);
  }
  parts.push(' ', reference);
  const text = name + ' ' + sounding.lastChild.textContent + ' ' +
               (cents ? cents.shown + ' ' : '') + reference.textContent;
  const changed = text !== dialog.readoutText;
  dialog.readoutText = text;
  if (changed) dialog.readout.replaceChildren(...parts);
  const first = !dialog.shown;
  dialog.shown = true;
  if (first || (said === SAY_FREQUENCY && !changed)) return;
  const frequency = pitch.frequency.toFixed(2) + ' Hz' + (cents ? ', ' + cents.spoken : '');
  dialog.said.textContent = said === SAY_FREQUENCY ? frequency
    : spoken.textContent + ' ' + frequency + ', ' + reference.textContent;
}

// What a command's answer says to show: {control, octaveButton, noteButton, referenceItem},
// -1 for nothing. An answer without a control is the tone's start (or the pitch at load).
export function showSelectionEffect(effect) {
  const whole = effect.control === undefined || effect.control === CONTROL_RESET;
  if (effect.pitch) showPitch(effect.pitch, whole ? SAY_WHOLE : SAY_FREQUENCY);
  if (effect.octaveButton >= 0) highlight(dialog.octaves, effect.octaveButton);
  if (effect.noteButton >= 0) highlight(dialog.notes, effect.noteButton);
  if (effect.referenceItem >= 0) {
    dialog.tuning.selectedIndex = effect.referenceItem;
    dialog.lastTuningItem = effect.referenceItem;
  }
}

// Whether the tone sounds, in the readout too: a mark before the pitch, for the eye (the play
// control says it in words).
export function showTonePlaying(playing) {
  if (!dialog.readoutMark) {
    dialog.readoutMark = document.createElement('span');
    dialog.readoutMark.className = 'readout-mark';
    dialog.readoutMark.setAttribute('aria-hidden', 'true');
    dialog.readout.prepend(dialog.readoutMark);
  }
  dialog.readoutMark.textContent = playing ? '\u266a ' : '';
}
