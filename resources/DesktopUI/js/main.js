// The page of the main window. It keeps no settings of its own: the host pushes the whole state
// as a snapshot, the page draws it, and every control posts an action and waits for the next
// snapshot to show the result.

import { post } from './bridge.js';
import { chooseLanguage, translator } from './strings.js';
import { createRecorder } from './recorder.js';
import { buildHeader } from './header.js';
import { buildDisplayPane } from './panes/display.js';
import { buildPencilPane } from './panes/pencil.js';
import { buildSidebarPane } from './panes/sidebar.js';
import { buildGesturesPane } from './panes/gestures.js';
import { buildGeneralPane } from './panes/general.js';
import { h, replaceChildren, setClass } from './dom.js';
import { createDragGeometry } from './dragGeometry.js';

const paneOrder = [
  ['display', buildDisplayPane],
  ['pencil', buildPencilPane],
  ['sidebar', buildSidebarPane],
  ['gestures', buildGesturesPane],
  ['general', buildGeneralPane],
];

const view = {
  snapshot: null,
  // The last telemetry tick: ticks come only when a counter changes, so a rebuilt pane starts
  // from this one rather than from dashes.
  telemetry: null,
  language: null,
  pane: 'display',
  header: null,
  panes: new Map(),
  navButtons: new Map(),
};

const recorder = createRecorder(post, () => renderAll());
const dragGeometry = createDragGeometry(post);

function currentLanguage() {
  const fromHost = view.snapshot?.preferredLanguages;
  const preferred = Array.isArray(fromHost) && fromHost.length > 0 ? fromHost : navigator.languages;
  return chooseLanguage(preferred);
}

// Built afresh whenever the language changes; everything else is an update of these elements.
function build() {
  view.language = currentLanguage();
  document.documentElement.lang = view.language;
  const t = translator(view.language);
  document.title = t('app.title');
  const context = { t, language: view.language, post, recorder, snapshot: () => view.snapshot };

  view.header = buildHeader(context);
  replaceChildren(document.getElementById('app-header'), view.header.element);

  view.panes.clear();
  view.navButtons.clear();
  const list = h('ul', { class: 'pane-nav', id: 'pane-nav', role: 'tablist' });
  const panes = document.getElementById('panes');
  panes.replaceChildren();
  for (const [name, buildPane] of paneOrder) {
    const pane = buildPane(context);
    pane.element.id = `pane-${name}`;
    pane.element.classList.add('pane');
    pane.element.setAttribute('role', 'tabpanel');
    pane.element.prepend(h('h1', { class: 'pane-title' }, t(`pane.${name}`)));
    view.panes.set(name, pane);
    panes.append(pane.element);
    const navButton = h('button', { type: 'button', role: 'tab', id: `nav-${name}`, class: 'nav-item',
      dataset: { pane: name }, onclick: () => showPane(name) }, t(`pane.${name}`));
    view.navButtons.set(name, navButton);
    list.append(h('li', {}, navButton));
  }
  replaceChildren(document.getElementById('sidebar'), list);
  if (view.telemetry) view.panes.get('general').renderTelemetry(view.telemetry);
  showPane(view.pane, { force: true });
}

const wantsTelemetry = (pane) => pane === 'general';

function syncTelemetry() {
  post('setTelemetryActive', { active: wantsTelemetry(view.pane) });
}

function showPane(name, { force = false } = {}) {
  if (!view.panes.has(name)) return;
  const previous = view.pane;
  if (name === previous && !force) return;
  view.pane = name;
  for (const [paneName, pane] of view.panes) {
    const selected = paneName === name;
    pane.element.hidden = !selected;
    view.navButtons.get(paneName).setAttribute('aria-selected', String(selected));
  }
  document.body.dataset.pane = name;
  // Live counters flow only while their view is on screen.
  if (wantsTelemetry(name) !== wantsTelemetry(previous)) syncTelemetry();
  dragGeometry.schedule();
}

function renderAll() {
  if (!view.snapshot) return;
  setClass(document.body, 'awaiting-snapshot', false);
  view.header.render(view.snapshot);
  for (const pane of view.panes.values()) pane.render(view.snapshot);
  dragGeometry.schedule();
}

// Ticks come four times a second while counters move. Every redraw of the window costs the
// engine about the same whatever changed, so the counters are drawn at most once a second: the
// first tick at once, later ones as the latest when the second is up.
const telemetryInterval = 1000;
let telemetryDrawnAt = -Infinity;
let telemetryTimer = null;

function drawTelemetry() {
  telemetryTimer = null;
  telemetryDrawnAt = performance.now();
  view.panes.get('general').renderTelemetry(view.telemetry);
}

function scheduleTelemetry() {
  if (telemetryTimer !== null) return;
  const wait = telemetryDrawnAt + telemetryInterval - performance.now();
  if (wait <= 0) drawTelemetry();
  else telemetryTimer = setTimeout(drawTelemetry, wait);
}

function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const events = {
  stateSnapshot(payload) {
    if (!isObject(payload)) return;
    view.snapshot = payload;
    if (currentLanguage() !== view.language) build();
    renderAll();
  },
  connectionChanged(payload) {
    if (!isObject(payload) || !view.snapshot) return;
    view.snapshot = { ...view.snapshot, ...payload };
    renderAll();
  },
  updateStateChanged(payload) {
    if (!isObject(payload) || !view.snapshot) return;
    view.snapshot = { ...view.snapshot, updateState: payload };
    renderAll();
  },
  telemetryTick(payload) {
    if (!isObject(payload)) return;
    view.telemetry = payload;
    scheduleTelemetry();
  },
  pencilSaved(payload) {
    if (isObject(payload)) view.panes.get('pencil').pencilSaved(payload);
  },
  runningApps(payload) {
    if (isObject(payload)) view.panes.get('pencil').runningApps(payload);
  },
  pickedApp(payload) {
    if (isObject(payload)) view.panes.get('pencil').pickedApp(payload);
  },
  navigatePane(payload) {
    if (!isObject(payload)) return;
    recorder.forget();
    showPane(payload.pane);
  },
  pencilKey: (payload) => recorder.deliver(payload),
  quickKey: (payload) => recorder.deliver(payload),
};

window.__slateWickReceive = (name, payload) => {
  const handler = Object.hasOwn(events, name) ? events[name] : null;
  if (handler) handler(payload);
};

// The host drops the telemetry request whenever it thinks the page is being replaced, and asks
// again when it brings the window back: the page restates what the shown pane wants.
window.__syncTelemetry = syncTelemetry;

window.__slatewick = {
  onPencilKeyRecorded: (data) => recorder.deliver(data),
  onQuickKeyRecorded: (data) => recorder.deliver(data),
  onKeyRecorded: (data) => recorder.deliver(data),
};

// The host tells where the buttons it lays over the header sit: their vertical centre y, the
// room x they take at the left end and the room `right` at the right end (none when not told).
// The header is twice as tall as that centre and leaves both ends to the buttons.
window.__applyMacWindowMetrics = (y, x, right = 0) => {
  if (![y, x, right].every(Number.isFinite) || y <= 0 || x < 0 || right < 0) return;
  const root = document.documentElement.style;
  root.setProperty('--header-height', `${2 * y}px`);
  root.setProperty('--window-buttons-inset', `${x}px`);
  root.setProperty('--window-buttons-right-inset', `${right}px`);
  dragGeometry.schedule();
};

build();
window.addEventListener('resize', () => dragGeometry.schedule());
// The host ends key recording when the window loses focus: the field that asked stops waiting.
window.addEventListener('blur', () => recorder.cancel());
// Late font loading or a banner appearing moves the controls without a window resize.
const layoutObserver = new ResizeObserver(() => dragGeometry.schedule());
for (const id of ['app-header', 'banners', 'sidebar']) layoutObserver.observe(document.getElementById(id));
window.addEventListener('languagechange', () => { if (currentLanguage() !== view.language) { build(); renderAll(); } });
post('ready', {});
