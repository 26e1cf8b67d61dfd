// General pane: starting sessions and the program, permissions, updates, live telemetry,
// diagnostics and the program's version.

import { h, setText, setFlag, setData, show, formatNumber, asObject } from '../dom.js';
import { section, toggle, button, info } from '../controls.js';

const telemetryFields = [
  ['encodedFrameCount', (v, l) => formatNumber(v, 0, l)],
  ['droppedVideoFrames', (v, l) => formatNumber(v, 0, l)],
  ['penPacketCount', (v, l) => formatNumber(v, 0, l)],
  ['lastPressure', (v, l) => formatNumber(v, 3, l)],
  ['lastMappedPressure', (v, l) => formatNumber(v, 3, l)],
  ['lastRollDeg', (v, l) => `${formatNumber(v, 1, l)}°`],
  ['hasPostEventAccess', null],
  ['isAXTrusted', null],
];

export function buildGeneralPane({ t, post, language }) {
  const update = (payload) => post('updateSettings', payload);

  const autoStart = toggle({ id: 'setting-autoStartSession', label: t('general.autoStart'),
    onChange: (checked) => update({ autoStartSession: checked }) });
  const launchAtLogin = toggle({ id: 'setting-launchAtLogin', label: t('general.launchAtLogin'),
    onChange: (checked) => update({ launchAtLogin: checked }) });
  const launchNote = h('p', { class: 'hint warning', id: 'launch-at-login-note' });
  const connection = info({ id: 'connection-state', label: t('general.connection') });

  const screen = info({ id: 'permission-screen-state', label: t('general.screenRecording') });
  const input = info({ id: 'permission-input-state', label: t('general.accessibility') });
  const screenFix = button({ id: 'permission-screen-settings', label: t('banner.openSettings'),
    onClick: () => post('openSystemSettings', { target: 'screenRecording' }) });
  const inputFix = button({ id: 'permission-input-settings', label: t('banner.openSettings'),
    onClick: () => post('openSystemSettings', { target: 'accessibility' }) });
  screen.row.append(screenFix);
  input.row.append(inputFix);
  // Pointer and keys may work through XTest while the pen's pressure and tilt, which need the
  // uinput tablet, are off: the telemetry's uinput flag says which, and the help page has the
  // udev rule that fixes it.
  const pressure = info({ id: 'permission-pressure-state', label: t('general.pressure') });
  const pressureFix = button({ id: 'permission-pressure-settings', label: t('banner.openSettings'),
    onClick: () => post('openSystemSettings', { target: 'accessibility' }) });
  pressure.row.append(pressureFix);

  const updateStatus = h('p', { class: 'update-status', id: 'update-status' });
  const lastChecked = h('p', { class: 'hint', id: 'update-last-checked' });
  const autoCheck = toggle({ id: 'setting-autoCheckUpdates', label: t('general.autoCheck'),
    onChange: (checked) => post('setAutoCheckUpdates', { enabled: checked }) });
  const checkNow = button({ id: 'update-check', label: t('general.checkNow'), onClick: () => post('checkForUpdates', {}) });
  const install = button({ id: 'update-install', label: t('general.install'), kind: 'primary',
    onClick: () => post('installUpdate', {}) });

  const telemetryValues = new Map();
  const telemetryRows = telemetryFields.map(([key]) => {
    const field = info({ id: `telemetry-${key}`, label: t(`telemetry.${key}`) });
    telemetryValues.set(key, field.value);
    return field.row;
  });

  const copy = button({ id: 'copy-diagnostics', label: t('general.copyDiagnostics'), onClick: () => post('copyDiagnostics', {}) });
  const about = h('p', { class: 'about', id: 'about' });

  const element = h('div', {},
    section(t('general.session'), connection.row, autoStart.row, launchAtLogin.row, launchNote),
    section(t('general.permissions'), screen.row, input.row, pressure.row),
    section(t('general.updates'), updateStatus, lastChecked, autoCheck.row, h('div', { class: 'row actions' }, checkNow, install)),
    section(t('general.telemetry'), h('div', { class: 'telemetry', id: 'telemetry' }, telemetryRows)),
    section(t('general.diagnostics'), h('div', { class: 'row actions' }, copy)),
    section(t('general.about'), about));

  function updateText(state) {
    if (state.supported !== true && state.status !== 'error') return t('update.unsupported');
    switch (state.status) {
      case 'available':
        return typeof state.availableVersion === 'string'
          ? t('update.available', { version: state.availableVersion }) : t('update.availableNoVersion');
      case 'error': return t('update.error', { message: state.errorMessage ?? '' });
      case 'checking': case 'upToDate': case 'downloading': case 'readyToInstall': return t(`update.${state.status}`);
      default: return t('update.idle');
    }
  }

  function formatDate(text) {
    const date = new Date(text);
    if (Number.isNaN(date.getTime())) return '';
    return new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(date);
  }

  const grant = (value) => t(value === true ? 'general.granted' : 'general.missing');

  function renderTelemetry(tick) {
    for (const [key, format] of telemetryFields) {
      const value = tick[key];
      const text = format ? format(value, language)
        : (typeof value === 'boolean' ? t(value ? 'telemetry.yes' : 'telemetry.no') : '—');
      setText(telemetryValues.get(key), text);
    }
    const uinput = tick.hasPostEventAccess;
    setText(pressure.value, typeof uinput === 'boolean' ? t(uinput ? 'general.granted' : 'general.pressure.off') : '—');
    show(pressureFix, uinput === false);
  }
  renderTelemetry({});

  return {
    element,
    renderTelemetry,
    render(s) {
      const settings = asObject(s.settings);
      const states = ['disconnected', 'listening', 'connecting', 'connected'];
      setText(connection.value, t(`connection.${states.includes(s.connectionState) ? s.connectionState : 'disconnected'}`));
      autoStart.set(settings.autoStartSession);
      launchAtLogin.set(s.launchAtLogin);
      setText(launchNote, typeof s.launchAtLoginNote === 'string' ? s.launchAtLoginNote : '');
      show(launchNote, Boolean(s.launchAtLoginNote));

      setText(screen.value, grant(s.hasScreenRecordingPermission));
      setText(input.value, grant(s.hasAccessibilityPermission));
      show(screenFix, s.hasScreenRecordingPermission !== true);
      show(inputFix, s.hasAccessibilityPermission !== true);

      const state = asObject(s.updateState);
      const supported = state.supported === true;
      setText(updateStatus, updateText(state));
      setData(updateStatus, 'status', state.status ?? 'idle');
      const when = typeof state.lastCheckedAt === 'string' ? formatDate(state.lastCheckedAt) : '';
      setText(lastChecked, when ? t('general.lastChecked', { when }) : '');
      autoCheck.set(state.automaticallyChecks, supported);
      setFlag(checkNow, 'disabled', !supported || state.canCheckForUpdates !== true || state.status === 'checking');
      show(install, ['available', 'downloading', 'readyToInstall'].includes(state.status));

      const app = asObject(s.appInfo);
      setText(about, [String(app.name ?? ''), t('general.version', { version: app.version ?? '', build: app.build ?? '' }),
        String(app.developer ?? ''), String(app.copyright ?? '')].filter(Boolean).join(' · '));
    },
  };
}
