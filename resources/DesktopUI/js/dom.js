// Small helpers for building the page's elements and for writing snapshot values into them
// without fighting the user over a control they are operating right now.

export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith('on') && typeof value === 'function') {
      element.addEventListener(name.slice(2), value);
    } else if (name === 'class') {
      element.className = value;
    } else if (name === 'dataset') {
      Object.assign(element.dataset, value);
    } else {
      element.setAttribute(name, value === true ? '' : String(value));
    }
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children) {
    if (child === undefined || child === null || child === false) continue;
    if (Array.isArray(child)) append(element, child);
    else element.append(child instanceof Node ? child : String(child));
  }
}

export function replaceChildren(element, ...children) {
  element.replaceChildren();
  append(element, children);
}

// A control being dragged or typed into keeps its value until the user lets go; the snapshot
// that answers the change arrives with the same value anyway.
function isBusy(element) {
  return document.activeElement === element && element.dataset.busy === 'true';
}

export function setValue(element, value) {
  if (isBusy(element)) return;
  const text = String(value);
  if (element.value !== text) element.value = text;
}

export function setChecked(element, checked) {
  if (element.checked !== checked) element.checked = checked;
}

// Every write below happens only when the value differs: the host sends a snapshot for each
// change and a telemetry tick several times a second, and even a write of the same value makes
// the engine restyle and repaint what it touched.
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

export function show(element, visible) {
  setFlag(element, 'hidden', !visible);
}

// A boolean property such as `disabled` or `hidden`.
export function setFlag(element, name, value) {
  if (element[name] !== value) element[name] = value;
}

export function setData(element, key, value) {
  const text = String(value);
  if (element.dataset[key] !== text) element.dataset[key] = text;
}

export function setAttr(element, name, value) {
  const text = String(value);
  if (element.getAttribute(name) !== text) element.setAttribute(name, text);
}

export function setClass(element, name, present) {
  if (element.classList.contains(name) !== present) element.classList.toggle(name, present);
}

export function markBusyWhileEditing(element) {
  element.addEventListener('pointerdown', () => { element.dataset.busy = 'true'; });
  element.addEventListener('keydown', () => { element.dataset.busy = 'true'; });
  const release = () => { delete element.dataset.busy; };
  element.addEventListener('pointerup', release);
  element.addEventListener('change', release);
  element.addEventListener('blur', release);
}

// Numbers from the host are shown rounded; anything that is not a finite number shows a dash.
export function formatNumber(value, digits = 0, language = 'en') {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—';
  return value.toLocaleString(language, { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

// The snapshot comes from outside the page: anything that is not the expected kind is drawn
// as if it were absent.
export function asObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? value : {};
}

export function objectsIn(value) {
  return Array.isArray(value) ? value.filter((item) => typeof item === 'object' && item !== null && !Array.isArray(item)) : [];
}
