// The control points of the built-in pressure curves, as the host applies them: the snapshot
// carries only the preset's name and the user's own points. A custom curve starts from the
// standard points. The object literal is plain JSON, so a host test can hold it to the host's.
export const pressurePresets = {
  "linear": [{ "x": 0, "y": 0 }, { "x": 0.33, "y": 0.33 }, { "x": 0.67, "y": 0.67 }, { "x": 1, "y": 1 }],
  "light": [{ "x": 0, "y": 0 }, { "x": 0.25, "y": 0.45 }, { "x": 0.6, "y": 0.82 }, { "x": 1, "y": 1 }],
  "standard": [{ "x": 0, "y": 0 }, { "x": 0.3, "y": 0.36 }, { "x": 0.65, "y": 0.72 }, { "x": 1, "y": 1 }],
  "firm": [{ "x": 0, "y": 0 }, { "x": 0.4, "y": 0.18 }, { "x": 0.75, "y": 0.55 }, { "x": 1, "y": 1 }]
};

// The points the host applies for a snapshot's settings: the preset's own, the user's for
// custom. Editing a preset's curve starts a custom one from the points shown.
export function appliedPressurePoints(preset, customPoints) {
  return typeof preset === 'string' && Object.hasOwn(pressurePresets, preset) ? pressurePresets[preset] : customPoints;
}
