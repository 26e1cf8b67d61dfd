// Pencil pane: the pressure curve, stroke smoothing and line preview, and the squeeze and
// double-tap shortcuts, everywhere and per application.
//
// Every shortcut edit sends the whole document derived from the last snapshot together with the
// revision that snapshot carried; the host refuses a save made from an outdated view and answers
// each save with a fresh snapshot and the generation the request carried.

import { h, replaceChildren, setText, setFlag, asObject, objectsIn } from '../dom.js';
import { section, select, toggle, range, button } from '../controls.js';
import { createPressureEditor } from '../pressureEditor.js';
import { appliedPressurePoints } from '../pressurePresets.js';
import { bindingEditor } from '../bindingEditor.js';

const presets = ['linear', 'light', 'standard', 'firm', 'custom'];
const previewColors = ['subtleGraphite', 'cyan', 'coral', 'indigo'];
const gestures = ['squeeze', 'doubleTap'];

// Scenario texts must be trimmed, non-empty, at most 256 characters and free of control and
// format characters; names that come from the system are cleaned up to fit.
function cleanText(text) {
  return Array.from(String(text ?? '').replace(/[\p{Cc}\p{Cf}]/gu, '').trim()).slice(0, 256).join('').trim();
}

export function buildPencilPane({ t, post, recorder, snapshot, language }) {
  const update = (payload) => post('updateSettings', payload);
  let generation = 0;
  let requestCounter = 0;
  let runningRequest = null;
  let pickRequest = null;

  const preset = select({ id: 'setting-pressurePreset', label: t('pencil.preset'),
    options: presets.map((p) => [p, t(`pencil.preset.${p}`)]),
    onChange: (value) => update({ pressurePreset: value }) });
  const curve = createPressureEditor({ t,
    onPoints: (points) => update({ pressurePreset: 'custom', customPressurePoints: points, coalesce: true }) });
  const smoothing = range({ id: 'setting-strokeSmoothing', label: t('pencil.smoothing'), min: 0, max: 1, step: 0.05,
    format: (v) => `${Math.round(v * 100)} %`, onInput: (v) => update({ strokeSmoothing: v, coalesce: true }) });
  const preview = toggle({ id: 'setting-linePreviewEnabled', label: t('pencil.linePreview'),
    onChange: (checked) => update({ linePreviewEnabled: checked }) });
  const previewColor = select({ id: 'setting-linePreviewColor', label: t('pencil.linePreviewColor'),
    options: previewColors.map((c) => [c, t(`pencil.color.${c}`)]),
    onChange: (value) => update({ linePreviewColor: value }) });
  const previewWidth = range({ id: 'setting-linePreviewWidthPt', label: t('pencil.linePreviewWidth'),
    min: 1, max: 6, step: 0.5, format: (v) => t('pencil.linePreviewWidth.value', { value: v.toLocaleString(language) }),
    onInput: (v) => update({ linePreviewWidthPt: v, coalesce: true }) });
  const previewFade = range({ id: 'setting-linePreviewFadeMs', label: t('pencil.linePreviewFade'),
    min: 30, max: 250, step: 10, format: (v) => t('pencil.linePreviewFade.value', { value: v }),
    onInput: (v) => update({ linePreviewFadeMs: v, coalesce: true }) });

  const saveStatus = h('p', { class: 'save-status', id: 'pencil-save-status', role: 'status' });
  const globalBox = h('div', { class: 'bindings', id: 'pencil-global' });
  const scenarioList = h('div', { class: 'scenarios', id: 'pencil-scenarios' });
  const templateSelect = h('select', { id: 'pencil-template' });
  const addTemplate = button({ id: 'pencil-add-template', label: t('pencil.addTemplate'),
    onClick: () => addFromTemplate(templateSelect.value) });
  const addRunning = button({ id: 'pencil-add-running', label: t('pencil.addRunning'), onClick: () => {
    runningRequest = `running-${++requestCounter}`;
    post('runningApps', { id: runningRequest });
  } });
  const addPicked = button({ id: 'pencil-add-picked', label: t('pencil.addPicked'), onClick: () => {
    pickRequest = `pick-${++requestCounter}`;
    post('pickApp', { id: pickRequest });
  } });
  const runningList = h('div', { class: 'running-apps', id: 'pencil-running-apps' });
  const addNote = h('p', { class: 'hint', id: 'pencil-add-note' });

  const element = h('div', {},
    section(t('pencil.pressure'), preset.row, curve.element),
    section(t('pencil.strokes'), smoothing.row, preview.row, previewColor.row, previewWidth.row, previewFade.row),
    section(t('pencil.shortcuts'), saveStatus,
      h('h3', {}, t('pencil.global')), globalBox,
      h('h3', {}, t('pencil.scenarios')), scenarioList,
      h('div', { class: 'row actions' }, templateSelect, addTemplate, addRunning, addPicked),
      runningList, addNote));

  const current = () => asObject(snapshot()?.settings);
  const documentOf = (settings) => {
    const doc = asObject(settings.pencilShortcuts);
    return Object.keys(doc).length > 0 ? structuredClone(doc) : null;
  };
  const catalog = () => {
    const c = asObject(snapshot()?.pencilCatalog);
    return { defaults: objectsIn(c.defaults), templates: objectsIn(c.templates) };
  };

  function save(change) {
    const settings = current();
    const doc = documentOf(settings);
    if (!doc || settings.pencilLoadFailed === true) return;
    if (!Array.isArray(doc.scenarios)) doc.scenarios = [];
    change(doc);
    // The control the user touched now shows their choice; the next snapshot redraws it
    // whatever the host decided.
    scenarioList.dataset.key = '';
    generation += 1;
    setText(saveStatus, t('pencil.saving'));
    saveStatus.dataset.state = 'saving';
    post('savePencilShortcuts', { revision: settings.pencilRevision, config: doc, generation });
  }

  const badChord = () => {
    setText(saveStatus, t('pencil.badChord'));
    saveStatus.dataset.state = 'error';
  };

  function setBinding(doc, scenarioId, gesture, binding) {
    const target = scenarioId === null ? doc : doc.scenarios.find((s) => s.id === scenarioId);
    if (!target) return;
    if (binding) target[gesture] = binding;
    else delete target[gesture];
  }

  function uniqueId(doc, base) {
    const ids = new Set(doc.scenarios.map((s) => s.id));
    if (!ids.has(base)) return base;
    for (let n = 2; ; n++) if (!ids.has(`${base}-${n}`)) return `${base}-${n}`;
  }

  function addApp(name, bundle) {
    const cleanBundle = cleanText(bundle);
    const cleanName = cleanText(name) || cleanBundle;
    if (!cleanBundle) return;
    save((doc) => {
      doc.scenarios.push({ id: uniqueId(doc, `user.app.${cleanBundle}`), name: cleanName, kind: 'app',
        enabled: true, patterns: [cleanBundle] });
    });
  }

  function addFromTemplate(templateId) {
    const template = catalog().templates.find((s) => s.id === templateId);
    if (!template) return;
    save((doc) => {
      if (!doc.scenarios.some((s) => s.id === template.id)) doc.scenarios.push(structuredClone(template));
    });
  }

  function scenarioCard(scenario, index, isDefault, enabled) {
    const idBase = `scenario-${index}`;
    const enabledBox = h('input', { type: 'checkbox', role: 'switch', id: `${idBase}-enabled`, disabled: !enabled,
      'aria-label': t('pencil.scenario.enabled', { name: scenario.name }),
      onchange: () => save((doc) => {
        const s = doc.scenarios.find((x) => x.id === scenario.id);
        if (s) s.enabled = enabledBox.checked;
      }) });
    enabledBox.checked = scenario.enabled === true;
    const nameInput = h('input', { type: 'text', id: `${idBase}-name`, value: String(scenario.name ?? ''), disabled: !enabled,
      'aria-label': t('pencil.scenario.name'),
      onchange: () => {
        const name = cleanText(nameInput.value);
        if (!name) { nameInput.value = String(scenario.name ?? ''); return; }
        save((doc) => { const s = doc.scenarios.find((x) => x.id === scenario.id); if (s) s.name = name; });
      } });
    const patterns = Array.isArray(scenario.patterns) ? scenario.patterns.map(String) : [];
    const patternInput = h('input', { type: 'text', id: `${idBase}-patterns`, value: patterns.join(', '),
      disabled: !enabled, 'aria-label': t(`pencil.scenario.patterns.${scenario.kind === 'web' ? 'web' : 'app'}`),
      onchange: () => {
        const list = patternInput.value.split(/[,\n]/).map(cleanText).filter(Boolean);
        if (list.length === 0) { patternInput.value = patterns.join(', '); return; }
        save((doc) => { const s = doc.scenarios.find((x) => x.id === scenario.id); if (s) s.patterns = list; });
      } });
    const remove = isDefault
      ? h('span', { class: 'badge' }, t('pencil.scenario.builtIn'))
      : button({ id: `${idBase}-remove`, label: t('pencil.scenario.remove'),
        onClick: () => save((doc) => { doc.scenarios = doc.scenarios.filter((s) => s.id !== scenario.id); }) });
    if (remove.tagName === 'BUTTON') setFlag(remove, 'disabled', !enabled);
    return h('div', { class: 'scenario', dataset: { scenarioId: scenario.id } },
      h('div', { class: 'scenario-head' }, enabledBox, nameInput,
        h('span', { class: 'badge' }, t(`pencil.scenario.kind.${scenario.kind === 'web' ? 'web' : 'app'}`)), remove),
      h('div', { class: 'row' }, h('span', { class: 'row-label' },
        t(`pencil.scenario.patterns.${scenario.kind === 'web' ? 'web' : 'app'}`)), patternInput),
      gestures.map((gesture) => h('div', { class: 'row' },
        h('label', { for: `${idBase}-${gesture}` }, t(`pencil.${gesture}`)),
        bindingEditor({ t, recorder, id: `${idBase}-${gesture}`, binding: scenario[gesture], allowInherit: true,
          enabled, onBadChord: badChord,
          onChange: (binding) => save((doc) => setBinding(doc, scenario.id, gesture, binding)) }))));
  }

  function renderShortcuts(settings) {
    const doc = asObject(settings.pencilShortcuts);
    const enabled = settings.pencilLoadFailed !== true && Object.keys(doc).length > 0;
    const scenarios = objectsIn(doc.scenarios);
    const { defaults, templates } = catalog();
    const key = JSON.stringify([doc, enabled, recorder.target(), defaults.map((s) => s.id)]);
    if (scenarioList.dataset.key === key) return;
    scenarioList.dataset.key = key;

    replaceChildren(globalBox, gestures.map((gesture) => h('div', { class: 'row' },
      h('label', { for: `global-${gesture}` }, t(`pencil.${gesture}`)),
      bindingEditor({ t, recorder, id: `global-${gesture}`, binding: doc[gesture], allowInherit: false, enabled,
        onBadChord: badChord, onChange: (binding) => save((d) => setBinding(d, null, gesture, binding)) }))));

    const defaultIds = new Set(defaults.map((s) => s.id));
    replaceChildren(scenarioList, scenarios.map((s, i) => scenarioCard(s, i, defaultIds.has(s.id), enabled)));

    const present = new Set(scenarios.map((s) => s.id));
    const available = templates.filter((s) => !present.has(s.id));
    replaceChildren(templateSelect, available.length > 0
      ? available.map((s) => h('option', { value: s.id }, s.name))
      : [h('option', { value: '' }, t('pencil.addTemplate.none'))]);
    setFlag(templateSelect, 'disabled', !enabled || available.length === 0);
    setFlag(addTemplate, 'disabled', templateSelect.disabled);
    setFlag(addRunning, 'disabled', !enabled);
    setFlag(addPicked, 'disabled', !enabled);
  }

  return {
    element,
    render(s) {
      const settings = asObject(s.settings);
      preset.set(settings.pressurePreset);
      curve.render(appliedPressurePoints(settings.pressurePreset, settings.customPressurePoints));
      smoothing.set(settings.strokeSmoothing);
      preview.set(settings.linePreviewEnabled);
      previewColor.set(settings.linePreviewColor, settings.linePreviewEnabled === true);
      previewWidth.set(settings.linePreviewWidthPt, settings.linePreviewEnabled === true);
      previewFade.set(settings.linePreviewFadeMs, settings.linePreviewEnabled === true);
      renderShortcuts(settings);
    },
    pencilSaved(payload) {
      if (payload.generation !== generation) return;
      const saved = payload.saved === true;
      setText(saveStatus, t(saved ? 'pencil.saved' : 'pencil.notSaved'));
      saveStatus.dataset.state = saved ? 'saved' : 'error';
    },
    runningApps(payload) {
      if (payload.id !== runningRequest) return;
      runningRequest = null;
      const apps = Array.isArray(payload.apps) ? payload.apps.filter((a) => a && typeof a.macBundle === 'string') : [];
      const covered = new Set(objectsIn(asObject(current().pencilShortcuts).scenarios).flatMap((s) => (Array.isArray(s.patterns) ? s.patterns : [])));
      setText(addNote, apps.length === 0 ? t('pencil.runningApps.empty') : '');
      replaceChildren(runningList, apps.map((app, index) => h('button', { type: 'button', class: 'button secondary',
        id: `running-app-${index}`, disabled: covered.has(app.macBundle),
        onclick: () => { replaceChildren(runningList); addApp(app.name, app.macBundle); } }, String(app.name ?? app.macBundle))));
    },
    pickedApp(payload) {
      if (payload.id !== pickRequest) return;
      pickRequest = null;
      if (typeof payload.macBundle === 'string' && payload.macBundle !== '') {
        setText(addNote, '');
        addApp(payload.name, payload.macBundle);
      } else {
        setText(addNote, t('pencil.pickedApp.unusable'));
      }
    },
  };
}
