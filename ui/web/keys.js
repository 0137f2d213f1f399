// The dialog's keys, as the Windows controls have them: the slider steps as the trackbar, the
// arrows move along the octave and note rows, the closed list steps with Left/Right too.
import {amplitudeChanged, dialog, tuningChanged} from './dialog.js';
import {AMPLITUDE_MAX} from './protocol.js';

// Every key that steps a control: Left/Up back and Right/Down forward by one (a slider line, a
// button, a list item); PageUp and PageDown by a page, a fifth of the slider's range (the
// slider only). Home and End go to the slider's ends.
const KEY_STEPS = {
  ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1,
  PageUp: -AMPLITUDE_MAX / 5, PageDown: AMPLITUDE_MAX / 5,
};

function isArrow(key) {
  return key.startsWith('Arrow') && key in KEY_STEPS;
}

function plainKey(event) {
  return !event.altKey && !event.ctrlKey && !event.metaKey;
}

function onSliderKey(event) {
  if (!plainKey(event)) return;
  const slider = dialog.slider;
  let value = slider.valueAsNumber;
  if (event.key in KEY_STEPS) value += KEY_STEPS[event.key];
  else if (event.key === 'Home') value = 0;
  else if (event.key === 'End') value = AMPLITUDE_MAX;
  else return;
  event.preventDefault();
  // Like the trackbar, every key reports the position, moved or not.
  slider.value = String(Math.max(0, Math.min(AMPLITUDE_MAX, value)));
  amplitudeChanged();
}

// Within the octave and note rows the arrows move the focus, Left/Up to the previous button
// and Right/Down to the next, wrapping at the ends; Space or Enter then presses it.
function onRowKey(event) {
  if (!plainKey(event) || event.shiftKey || !isArrow(event.key)) return;
  const step = KEY_STEPS[event.key];
  const buttons = Array.from(event.currentTarget.querySelectorAll('[role="radio"]'));
  const index = buttons.indexOf(document.activeElement);
  if (index < 0) return;
  event.preventDefault();
  buttons[(index + step + buttons.length) % buttons.length].focus();
}

// Reset shares its group with the list: an arrow goes back to the list.
function onResetKey(event) {
  if (!plainKey(event) || event.shiftKey || !isArrow(event.key)) return;
  event.preventDefault();
  dialog.tuning.focus();
}

// A closed list steps with Left/Right as with Up/Down (which it does itself), and stops at its
// ends; `changed` reports its new item.
function stepList(event, list, changed) {
  if (!plainKey(event) || event.shiftKey) return;
  if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
  event.preventDefault();
  list.selectedIndex = Math.max(0, Math.min(list.options.length - 1,
                                            list.selectedIndex + KEY_STEPS[event.key]));
  changed();
}

export function wireKeys() {
  dialog.slider.addEventListener('keydown', onSliderKey);
  for (const row of [dialog.octaves, dialog.notes]) {
    row[0].parentElement.addEventListener('keydown', onRowKey);
  }
  dialog.reset.addEventListener('keydown', onResetKey);
  dialog.tuning.addEventListener('keydown', (event) => stepList(event, dialog.tuning,
                                                                  tuningChanged));
  for (const list of dialog.lists) {
    list.element.addEventListener('keydown', (event) => stepList(event, list.element, () =>
      list.element.dispatchEvent(new Event('change'))));
  }
}
