// Gestures pane: the finger gestures the iPad turns into commands or held modifiers.

import { h, asObject } from '../dom.js';
import { section, select, toggle } from '../controls.js';

const taps = ['undo', 'redo', 'toggleSidebar', 'disabled'];
const holds = ['option', 'shift', 'space', 'command', 'control', 'disabled'];

export function buildGesturesPane({ t, post }) {
  const update = (payload) => post('updateSettings', payload);
  const panZoom = toggle({ id: 'setting-twoFingerPanZoomEnabled', label: t('gestures.panZoom'),
    onChange: (checked) => update({ twoFingerPanZoomEnabled: checked }) });
  const choices = [
    ['twoFingerTap', 'gestures.twoFingerTap', taps, 'gesture'],
    ['threeFingerTap', 'gestures.threeFingerTap', taps, 'gesture'],
    ['oneFingerHoldPencil', 'gestures.oneFingerHold', holds, 'hold'],
    ['twoFingerHoldPencil', 'gestures.twoFingerHold', holds, 'hold'],
  ].map(([key, label, names, prefix]) => [key, select({ id: `setting-${key}`, label: t(label),
    options: names.map((n) => [n, t(`${prefix}.${n}`)]), onChange: (value) => update({ [key]: value }) })]);

  return {
    element: h('div', {}, section(t('gestures.fingers'), panZoom.row, choices.map(([, c]) => c.row))),
    render(s) {
      const gestures = asObject(asObject(asObject(s.settings).workspaceConfig).magicGestures);
      panZoom.set(gestures.twoFingerPanZoomEnabled);
      for (const [key, control] of choices) control.set(gestures[key] ?? 'disabled');
    },
  };
}
