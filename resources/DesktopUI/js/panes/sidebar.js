// Sidebar pane: what the iPad's sidebar shows, and the quick keys of each shortcut profile.
// A quick-key edit sends the profile's whole list, built from the last snapshot.

import { h, replaceChildren, setText, setFlag, setClass, asObject, objectsIn } from '../dom.js';
import { section, select, toggle, button } from '../controls.js';
import { chordLabel } from '../keys.js';

const visibilityKeys = ['showSidebar', 'showHoldModifiers', 'showQuickKeys', 'showSoftKeyboard'];

export function buildSidebarPane({ t, post, recorder, snapshot }) {
  const update = (payload) => post('updateSettings', payload);

  const style = select({ id: 'setting-sidebarButtonStyle', label: t('sidebar.buttonStyle'),
    options: ['iconOnly', 'textOnly', 'iconAndText'].map((v) => [v, t(`sidebar.buttonStyle.${v}`)]),
    onChange: (value) => update({ sidebarButtonStyle: value }) });
  const visibility = visibilityKeys.map((key) => [key, toggle({ id: `setting-${key}`, label: t(`sidebar.${key}`),
    onChange: (checked) => update({ [key]: checked }) })]);

  // The chosen profile is a view choice, not a setting: it starts at the profile that matches
  // the active application and stays where the user puts it.
  let chosenProfile = null;
  const profile = select({ id: 'quickkeys-profile', label: t('sidebar.profile'), options: [],
    onChange: (value) => { chosenProfile = value; render(snapshot()); } });
  const keyList = h('div', { class: 'quick-keys', id: 'quick-keys' });
  const addKey = button({ id: 'quickkey-add', label: t('sidebar.quickKey.add'), onClick: () => {
    const p = selectedProfile(snapshot());
    if (p && recorder.target() === `quick:${p.id}:+`) recorder.cancel();
    else recordKey(null);
  } });
  const reset = button({ id: 'quickkeys-reset', label: t('sidebar.quickKey.reset'),
    onClick: () => post('resetQuickKeys', { profileID: selectedProfile(snapshot())?.id }) });

  const element = h('div', {},
    section(t('sidebar.layout'), style.row, visibility.map(([, control]) => control.row)),
    section(t('sidebar.quickKeys'), profile.row, keyList, h('div', { class: 'row actions' }, addKey, reset)));

  function profiles(s) {
    return objectsIn(asObject(asObject(s?.settings).workspaceConfig).profiles).filter((p) => typeof p.id === 'string');
  }

  function selectedProfile(s) {
    const list = profiles(s);
    return list.find((p) => p.id === chosenProfile) ?? list.find((p) => p.id === s?.matchedProfileID) ?? list[0] ?? null;
  }

  const keysOf = (p) => objectsIn(p.quickKeys).map((k) => ({
    id: k.id, label: k.label, symbolName: k.symbolName, keyCode: k.keyCode, modifiers: k.modifiers }));

  function sendKeys(p, keys) {
    keyList.dataset.key = '';
    post('updateQuickKeys', { profileID: p.id, quickKeys: keys });
  }

  function newKeyId(p, keys) {
    const ids = new Set(keys.map((k) => k.id));
    for (let n = keys.length + 1; ; n++) if (!ids.has(`${p.id}.key${n}`)) return `${p.id}.key${n}`;
  }

  // keyId null records a new key appended to the list.
  function recordKey(keyId) {
    const p = selectedProfile(snapshot());
    if (!p) return;
    recorder.start('quickKey', `quick:${p.id}:${keyId ?? '+'}`, (data) => {
      const latest = profiles(snapshot()).find((x) => x.id === p.id);
      if (!latest) return;
      const keys = keysOf(latest);
      if (keyId === null) {
        keys.push({ id: newKeyId(latest, keys), label: chordLabel(data.keyCode, data.modifiers),
          symbolName: '', keyCode: data.keyCode, modifiers: data.modifiers });
      } else {
        const key = keys.find((k) => k.id === keyId);
        if (!key) return;
        key.keyCode = data.keyCode;
        key.modifiers = data.modifiers;
      }
      sendKeys(latest, keys);
    });
  }

  function keyRow(p, key, index) {
    const target = `quick:${p.id}:${key.id}`;
    const recording = recorder.target() === target;
    const edit = (field, input) => () => {
      const keys = keysOf(p);
      keys[index][field] = input.value;
      sendKeys(p, keys);
    };
    const label = h('input', { type: 'text', id: `quickkey-${index}-label`, value: key.label ?? '',
      'aria-label': t('sidebar.quickKey.label') });
    label.addEventListener('change', edit('label', label));
    const symbol = h('input', { type: 'text', id: `quickkey-${index}-symbol`, value: key.symbolName ?? '',
      'aria-label': t('sidebar.quickKey.symbol') });
    symbol.addEventListener('change', edit('symbolName', symbol));
    return h('div', { class: 'quick-key', dataset: { keyId: key.id } }, label, symbol,
      h('button', { type: 'button', class: `chord${recording ? ' recording' : ''}`, id: `quickkey-${index}-chord`,
        onclick: () => (recording ? recorder.cancel() : recordKey(key.id)) },
      recording ? t('keys.recording') : chordLabel(key.keyCode, key.modifiers)),
      button({ id: `quickkey-${index}-remove`, label: t('sidebar.quickKey.remove'),
        onClick: () => sendKeys(p, keysOf(p).filter((k) => k.id !== key.id)) }));
  }

  function render(s) {
    const workspace = asObject(asObject(s.settings).workspaceConfig);
    style.set(workspace.sidebarButtonStyle);
    for (const [key, control] of visibility) control.set(asObject(workspace.sidebarVisibility)[key]);

    const list = profiles(s);
    profile.setOptions(list.map((p) => [p.id, p.id === s.matchedProfileID
      ? t('sidebar.profile.active', { name: p.name }) : String(p.name)]));
    const p = selectedProfile(s);
    profile.set(p?.id ?? '', list.length > 0);
    setFlag(addKey, 'disabled', !p);
    setFlag(reset, 'disabled', !p);
    const adding = p && recorder.target() === `quick:${p.id}:+`;
    setText(addKey, adding ? t('keys.recording') : t('sidebar.quickKey.add'));
    setClass(addKey, 'recording', Boolean(adding));
    const renderKey = JSON.stringify([p, recorder.target()]);
    if (keyList.dataset.key === renderKey) return;
    keyList.dataset.key = renderKey;
    const keys = p ? keysOf(p) : [];
    replaceChildren(keyList, keys.length > 0 ? keys.map((k, i) => keyRow(p, k, i))
      : h('p', { class: 'hint' }, t('sidebar.quickKey.empty')));
  }

  return { element, render };
}
