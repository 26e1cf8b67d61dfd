// The settings rows every pane is made of. Each factory returns the row element and a `set`
// that writes the snapshot's value into the control; the control itself only posts.

import { h, setChecked, setValue, setText, setFlag, markBusyWhileEditing } from './dom.js';

export function section(title, ...rows) {
  return h('section', { class: 'group' }, h('h2', {}, title), h('div', { class: 'group-body' }, rows));
}

export function toggle({ id, label, onChange }) {
  const input = h('input', { type: 'checkbox', id, role: 'switch', onchange: () => onChange(input.checked) });
  const row = h('div', { class: 'row' }, h('label', { for: id }, label), input);
  return {
    row,
    input,
    set(checked, enabled = true) {
      setChecked(input, checked === true);
      setFlag(input, 'disabled', !enabled);
    },
  };
}

export function select({ id, label, options, onChange }) {
  const input = h('select', { id, onchange: () => onChange(input.value) });
  setOptions(input, options);
  const row = h('div', { class: 'row' }, h('label', { for: id }, label), input);
  return {
    row,
    input,
    set(value, enabled = true) {
      setValue(input, value);
      setFlag(input, 'disabled', !enabled);
    },
    setOptions: (list) => setOptions(input, list),
  };
}

// Rebuilt only when the list differs, so an open drop-down is not yanked away by a snapshot.
function setOptions(input, options) {
  const key = JSON.stringify(options);
  if (input.dataset.options === key) return;
  const current = input.value;
  input.replaceChildren(...options.map(([value, text]) => h('option', { value }, text)));
  input.dataset.options = key;
  if (options.some(([value]) => value === current)) input.value = current;
}

export function segmented({ id, label, options, onChange }) {
  const buttons = options.map(([value, text]) => {
    const radio = h('input', { type: 'radio', name: id, id: `${id}-${value}`, value,
      onchange: () => { if (radio.checked) onChange(value); } });
    return { value, radio, element: h('label', { class: 'segment', for: `${id}-${value}` }, radio, h('span', {}, text)) };
  });
  const row = h('div', { class: 'row' },
    h('span', { class: 'row-label', id: `${id}-label` }, label),
    h('div', { class: 'segmented', id, role: 'radiogroup', 'aria-labelledby': `${id}-label` },
      buttons.map((b) => b.element)));
  return {
    row,
    set(value, enabled = true) {
      for (const b of buttons) {
        setChecked(b.radio, b.value === value);
        setFlag(b.radio, 'disabled', !enabled);
      }
    },
  };
}

export function range({ id, label, min, max, step, format, onInput }) {
  const output = h('output', { for: id, id: `${id}-value` });
  const input = h('input', { type: 'range', id, min, max, step,
    oninput: () => {
      setText(output, format(Number(input.value)));
      onInput(Number(input.value));
    } });
  markBusyWhileEditing(input);
  const row = h('div', { class: 'row' }, h('label', { for: id }, label), h('div', { class: 'range' }, input, output));
  return {
    row,
    input,
    set(value, enabled = true) {
      if (typeof value !== 'number' || !Number.isFinite(value)) return;
      setValue(input, value);
      setText(output, format(Number(input.value)));
      setFlag(input, 'disabled', !enabled);
    },
  };
}

export function button({ id, label, onClick, kind = 'secondary' }) {
  return h('button', { type: 'button', id, class: `button ${kind}`, onclick: onClick }, label);
}

export function info({ id, label }) {
  const value = h('span', { class: 'value', id });
  return { row: h('div', { class: 'row' }, h('span', { class: 'row-label' }, label), value), value };
}
