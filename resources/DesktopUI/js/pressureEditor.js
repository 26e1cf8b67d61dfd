// The pressure curve editor: the control points of the custom curve on a unit square, drawn with
// the same monotone cubic the host evaluates. Dragging, adding or removing a point posts the
// whole point list as a custom curve; the drawing always comes from the last snapshot, except
// for the point under the pointer while it is dragged.

import { h, setAttr, setClass, setFlag } from './dom.js';

const svgNS = 'http://www.w3.org/2000/svg';
const size = 240;
const pad = 10;

function svg(tag, attributes = {}) {
  const element = document.createElementNS(svgNS, tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
  return element;
}

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const toScreen = ({ x, y }) => [pad + x * (size - 2 * pad), size - pad - y * (size - 2 * pad)];

export function validPoints(list) {
  if (!Array.isArray(list)) return [];
  return list.filter((p) => p && Number.isFinite(p.x) && Number.isFinite(p.y))
    .map((p) => ({ x: clamp01(p.x), y: clamp01(p.y) }));
}

// Same shape as the host's curve: sorted points, y made non-decreasing, monotone tangents
// limited to the circle of radius 3.
function curvePath(points) {
  const pts = [...points].sort((a, b) => a.x - b.x);
  if (pts.length === 0 || pts[0].x > 0) pts.unshift({ x: 0, y: 0 });
  if (pts[pts.length - 1].x < 1) pts.push({ x: 1, y: 1 });
  let running = 0;
  for (const p of pts) { p.y = Math.max(p.y, running); running = p.y; }
  const n = pts.length;
  const d = [];
  for (let i = 0; i < n - 1; i++) {
    const dx = pts[i + 1].x - pts[i].x;
    d.push(dx > 1e-9 ? (pts[i + 1].y - pts[i].y) / dx : 0);
  }
  const m = pts.map((_, k) => {
    if (k === 0) return d[0] ?? 0;
    if (k === n - 1) return d[n - 2];
    return d[k - 1] !== 0 && d[k] !== 0 ? (d[k - 1] + d[k]) / 2 : 0;
  });
  for (let i = 0; i < n - 1; i++) {
    if (Math.abs(d[i]) <= 1e-9) { m[i] = 0; m[i + 1] = 0; continue; }
    const a = m[i] / d[i];
    const b = m[i + 1] / d[i];
    const f = Math.hypot(a, b);
    if (f > 3) { m[i] = (3 / f) * a * d[i]; m[i + 1] = (3 / f) * b * d[i]; }
  }
  const [x0, y0] = toScreen(pts[0]);
  let path = `M${x0},${y0}`;
  for (let i = 0; i < n - 1; i++) {
    const p = pts[i];
    const q = pts[i + 1];
    const third = (q.x - p.x) / 3;
    const [c1x, c1y] = toScreen({ x: p.x + third, y: p.y + m[i] * third });
    const [c2x, c2y] = toScreen({ x: q.x - third, y: q.y - m[i + 1] * third });
    const [ex, ey] = toScreen(q);
    path += ` C${c1x},${c1y} ${c2x},${c2y} ${ex},${ey}`;
  }
  return path;
}

export function createPressureEditor({ t, onPoints }) {
  const grid = svg('path', { class: 'curve-grid',
    d: [0.25, 0.5, 0.75].map((f) => {
      const [x] = toScreen({ x: f, y: 0 });
      const [, y] = toScreen({ x: 0, y: f });
      return `M${x},${pad} V${size - pad} M${pad},${y} H${size - pad}`;
    }).join(' ') });
  const frame = svg('rect', { class: 'curve-frame', x: pad, y: pad, width: size - 2 * pad, height: size - 2 * pad });
  const curve = svg('path', { class: 'curve-line' });
  const handles = svg('g');
  const canvas = svg('svg', { class: 'curve', id: 'pressure-curve', viewBox: `0 0 ${size} ${size}`,
    role: 'group', 'aria-label': t('pencil.curve.label') });
  canvas.append(frame, grid, curve, handles);

  let points = [];
  let selected = -1;
  let drag = null;
  let enabled = true;

  const addButton = h('button', { type: 'button', class: 'button secondary', id: 'pressure-add-point',
    onclick: () => addPoint() }, t('pencil.curve.addPoint'));
  const removeButton = h('button', { type: 'button', class: 'button secondary', id: 'pressure-remove-point',
    onclick: () => removePoint(selected) }, t('pencil.curve.removePoint'));

  function fromEvent(event) {
    const box = canvas.getBoundingClientRect();
    const sx = ((event.clientX - box.left) / box.width) * size;
    const sy = ((event.clientY - box.top) / box.height) * size;
    return { x: clamp01((sx - pad) / (size - 2 * pad)), y: clamp01((size - pad - sy) / (size - 2 * pad)) };
  }

  // End points keep their x so the curve always spans all pressures; inner points stay between
  // their neighbours so the order never flips under the pointer.
  function constrain(list, index, p) {
    const last = list.length - 1;
    if (index === 0) return { x: list[0].x, y: p.y };
    if (index === last) return { x: list[last].x, y: p.y };
    const low = list[index - 1].x + 0.01;
    const high = list[index + 1].x - 0.01;
    return { x: Math.min(high, Math.max(low, p.x)), y: p.y };
  }

  function emit(list) {
    onPoints(list.map((p) => ({ x: Math.round(p.x * 1000) / 1000, y: Math.round(p.y * 1000) / 1000 })));
  }

  function addPoint(at) {
    const list = [...points].sort((a, b) => a.x - b.x);
    if (at) {
      list.push(at);
      list.sort((a, b) => a.x - b.x);
    } else {
      if (list.length < 2) return;
      // Into the middle of the widest gap.
      let gap = 0;
      for (let i = 1; i < list.length - 1; i++) {
        if (list[i + 1].x - list[i].x > list[gap + 1].x - list[gap].x) gap = i;
      }
      const a = list[gap];
      const b = list[gap + 1];
      list.splice(gap + 1, 0, { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
    }
    emit(list);
  }

  function removePoint(index) {
    if (index <= 0 || index >= points.length - 1 || points.length <= 2) return;
    selected = -1;
    emit(points.filter((_, i) => i !== index));
  }

  function makeHandle(index) {
    const handle = svg('circle', { class: 'curve-point', r: 7, 'data-index': index });
    handle.addEventListener('pointerdown', (event) => {
      if (!enabled) return;
      event.preventDefault();
      selected = index;
      drag = { index, list: points.map((q) => ({ ...q })) };
      handle.setPointerCapture?.(event.pointerId);
      draw();
    });
    handle.addEventListener('keydown', (event) => {
      if (!enabled) return;
      const step = { ArrowLeft: [-0.01, 0], ArrowRight: [0.01, 0], ArrowUp: [0, 0.01], ArrowDown: [0, -0.01] }[event.key];
      if (step) {
        event.preventDefault();
        const list = points.map((q) => ({ ...q }));
        const p = list[index];
        list[index] = constrain(list, index, { x: p.x + step[0], y: clamp01(p.y + step[1]) });
        emit(list);
      } else if (event.key === 'Delete' || event.key === 'Backspace') {
        event.preventDefault();
        removePoint(index);
      }
    });
    handle.addEventListener('focus', () => { selected = index; draw(); });
    return handle;
  }

  // Handles are kept while the number of points stays, so a drag keeps its pointer capture.
  function draw() {
    setAttr(curve, 'd', curvePath(points));
    if (handles.children.length !== points.length) {
      handles.replaceChildren(...points.map((_, index) => makeHandle(index)));
    }
    points.forEach((p, index) => {
      const handle = handles.children[index];
      const [cx, cy] = toScreen(p);
      setAttr(handle, 'cx', cx);
      setAttr(handle, 'cy', cy);
      setAttr(handle, 'tabindex', enabled ? 0 : -1);
      setAttr(handle, 'aria-label', `${Math.round(p.x * 100)}% → ${Math.round(p.y * 100)}%`);
      setClass(handle, 'selected', index === selected);
    });
    setFlag(removeButton, 'disabled', !enabled || !canRemove());
    setFlag(addButton, 'disabled', !enabled);
  }

  const canRemove = () => selected > 0 && selected < points.length - 1 && points.length > 2;

  canvas.addEventListener('pointermove', (event) => {
    if (!drag) return;
    drag.list[drag.index] = constrain(drag.list, drag.index, fromEvent(event));
    points = drag.list.map((q) => ({ ...q }));
    draw();
    emit(drag.list);
  });
  const endDrag = () => { drag = null; };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('dblclick', (event) => {
    if (!enabled || event.target.classList.contains('curve-point')) return;
    addPoint(fromEvent(event));
  });

  return {
    element: h('div', { class: 'curve-editor' }, canvas, h('div', { class: 'curve-actions' }, addButton, removeButton)),
    render(list, isEnabled = true) {
      enabled = isEnabled;
      if (drag) return;
      points = validPoints(list).sort((a, b) => a.x - b.x);
      if (selected >= points.length) selected = -1;
      draw();
    },
  };
}
