// One pencil gesture binding: a built-in action, one key, or two keys used in turn. Key chords
// are recorded; switching to a key type records the chords it still lacks before anything is
// saved, so a half-made binding never reaches the host.

import { h } from './dom.js';
import { chordLabel, isPencilChord } from './keys.js';

export const builtinActions = ['toggleEraserBrush', 'toggleSidebar', 'undo', 'redo', 'eyedropper',
  'toggleMoveAndZoom', 'disabled'];

function bindingChoice(binding) {
  if (!binding) return 'inherit';
  if (binding.type === 'builtin') return `builtin:${binding.action}`;
  return binding.type;
}

const chordCount = { key: 1, alternate: 2 };

// id names the select and prefixes the recorder targets of its chords; onChange(binding or
// undefined for "same as everywhere") saves the new binding.
export function bindingEditor({ t, recorder, id, binding, allowInherit, enabled, onChange, onBadChord }) {
  const choice = bindingChoice(binding);
  const options = [
    ...(allowInherit ? [['inherit', t('binding.inherit')]] : []),
    ...builtinActions.map((action) => [`builtin:${action}`, t(`binding.${action}`)]),
    ['key', t('binding.key')],
    ['alternate', t('binding.alternate')],
  ];
  const selectElement = h('select', { id, disabled: !enabled },
    options.map(([value, text]) => h('option', { value, selected: value === choice }, text)));
  const chords = Array.isArray(binding?.keys) ? binding.keys.filter((c) => c && typeof c === 'object') : [];

  // Records chord `index` of a binding of `type` whose first chords are `keys`, then the rest.
  function record(type, keys, index) {
    recorder.start('pencil', `${id}:${index}`, (data) => {
      if (!isPencilChord(data.keyCode, data.modifiers)) {
        onBadChord();
        return;
      }
      const next = [...keys];
      next[index] = { keyCode: data.keyCode, modifiers: data.modifiers };
      if (next.length < chordCount[type]) record(type, next, next.length);
      else onChange({ type, keys: next });
    });
  }

  selectElement.addEventListener('change', () => {
    const value = selectElement.value;
    if (value === 'inherit') onChange(undefined);
    else if (value.startsWith('builtin:')) onChange({ type: 'builtin', action: value.slice('builtin:'.length) });
    else {
      const keys = chords.slice(0, chordCount[value]);
      if (keys.length === chordCount[value]) onChange({ type: value, keys });
      else record(value, keys, keys.length);
    }
  });

  const recordingHere = recorder.target()?.startsWith(`${id}:`) ?? false;
  const chordButtons = (choice === 'key' || choice === 'alternate') ? chords.map((chord, index) => {
    const active = recorder.target() === `${id}:${index}`;
    return h('button', { type: 'button', class: `chord${active ? ' recording' : ''}`, id: `${id}-chord-${index}`,
      disabled: !enabled,
      onclick: () => (active ? recorder.cancel() : record(choice, chords, index)) },
      active ? t('keys.recording') : chordLabel(chord.keyCode, chord.modifiers));
  }) : [];
  // A chord being recorded for a type the binding does not have yet.
  const pending = recordingHere && !chordButtons.some((b) => b.classList.contains('recording'))
    ? h('button', { type: 'button', class: 'chord recording', id: `${id}-chord-pending`, onclick: () => recorder.cancel() },
      t('keys.recording'))
    : null;

  return h('div', { class: 'binding' }, selectElement, chordButtons, pending);
}
