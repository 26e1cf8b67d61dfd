// Labels for the key chords the host stores: key codes of the ANSI layout in the iPad side's
// keyboard vocabulary, and a modifier mask (command 1, shift 2, option 4, control 8, space 16).

const keyNames = new Map([
  [0, 'A'], [1, 'S'], [2, 'D'], [3, 'F'], [4, 'H'], [5, 'G'], [6, 'Z'], [7, 'X'], [8, 'C'], [9, 'V'],
  [11, 'B'], [12, 'Q'], [13, 'W'], [14, 'E'], [15, 'R'], [16, 'Y'], [17, 'T'], [18, '1'], [19, '2'],
  [20, '3'], [21, '4'], [22, '6'], [23, '5'], [24, '='], [25, '9'], [26, '7'], [27, '-'], [28, '8'],
  [29, '0'], [30, ']'], [31, 'O'], [32, 'U'], [33, '['], [34, 'I'], [35, 'P'], [36, 'Enter'], [37, 'L'],
  [38, 'J'], [39, "'"], [40, 'K'], [41, ';'], [42, '\\'], [43, ','], [44, '/'], [45, 'N'], [46, 'M'],
  [47, '.'], [48, 'Tab'], [49, 'Space'], [50, '`'], [51, 'Backspace'], [53, 'Esc'],
  [96, 'F5'], [97, 'F6'], [98, 'F7'], [99, 'F3'], [100, 'F8'], [101, 'F9'], [103, 'F11'],
  [105, 'F13'], [107, 'F14'], [109, 'F10'], [111, 'F12'], [113, 'F15'], [115, 'Home'], [116, 'Page Up'],
  [117, 'Delete'], [118, 'F4'], [119, 'End'], [120, 'F2'], [121, 'Page Down'], [122, 'F1'],
  [123, '←'], [124, '→'], [125, '↓'], [126, '↑'],
]);

// Named the way this desktop sees them: Command and Control both arrive as Ctrl, Option as Alt.
const modifierNames = [[1 | 8, 'Ctrl'], [4, 'Alt'], [2, 'Shift'], [16, 'Space']];

export function chordLabel(keyCode, modifiers) {
  const mask = modifiers >>> 0;
  const key = keyNames.get(keyCode) ?? `#${keyCode}`;
  return [...modifierNames.filter(([bits]) => (mask & bits) !== 0).map(([, name]) => name), key].join('+');
}

// What a pencil chord may hold: a key code up to 127 and no modifier beyond the four real ones.
export function isPencilChord(keyCode, modifiers) {
  return Number.isInteger(keyCode) && keyCode >= 0 && keyCode <= 127
    && Number.isInteger(modifiers) && modifiers >= 0 && (modifiers & ~15) === 0;
}
