// The live status at the top of the window: the iPad, the session phase, the host's note and
// the start/stop button, with the session issue and other warnings as banners below it.

import { h, replaceChildren, setText, setFlag, setData, show, asObject } from './dom.js';
import { button } from './controls.js';

const phases = ['no_ipad', 'ipad_usb_only', 'ipad_ready', 'starting', 'streaming', 'stopping'];

export function buildHeader({ t, post }) {
  const dot = h('span', { class: 'status-dot', id: 'status-dot', 'aria-hidden': 'true' });
  const device = h('span', { class: 'status-device', id: 'status-device' });
  const phase = h('span', { class: 'status-phase', id: 'status-phase' }, t('app.waiting'));
  const note = h('span', { class: 'status-note', id: 'status-note' });
  const reconfiguring = h('span', { class: 'status-reconfiguring', id: 'status-reconfiguring', hidden: true },
    t('session.reconfiguring'));
  const sessionButton = button({ id: 'session-toggle', label: t('session.start'), kind: 'primary',
    onClick: () => post(sessionButton.dataset.action, {}) });
  // Nothing to start or stop until the host has said what is there.
  sessionButton.dataset.action = 'startSession';
  sessionButton.disabled = true;

  const element = h('div', { class: 'header-inner' },
    h('div', { class: 'window-buttons-room', 'aria-hidden': 'true' }),
    h('div', { class: 'status' }, dot,
      h('div', { class: 'status-text' }, h('div', { class: 'status-line' }, device, phase),
        h('div', { class: 'status-line secondary' }, note, reconfiguring))),
    h('div', { class: 'header-actions' }, sessionButton));

  const banners = document.getElementById('banners');

  function banner(id, severity, text, ...actions) {
    return h('div', { class: `banner ${severity}`, id, role: severity === 'error' ? 'alert' : 'status' },
      h('span', { class: 'banner-text' }, text), actions);
  }

  function renderBanners(s) {
    const list = [];
    const issue = typeof s.sessionIssue === 'object' && s.sessionIssue !== null ? asObject(s.sessionIssue) : null;
    if (issue) {
      list.push(banner('session-issue', issue.severity === 'warning' ? 'warning' : 'error', String(issue.detail ?? ''),
        button({ id: 'session-issue-dismiss', label: t('banner.dismiss'),
          onClick: () => post('dismissSessionIssue', { code: issue.code, detail: issue.detail }) })));
    }
    if (s.hasScreenRecordingPermission === false) {
      list.push(banner('permission-screen', 'warning', t('banner.screenRecordingMissing'),
        button({ id: 'permission-screen-open', label: t('banner.openSettings'),
          onClick: () => post('openSystemSettings', { target: 'screenRecording' }) })));
    }
    if (s.hasAccessibilityPermission === false) {
      list.push(banner('permission-input', 'warning', t('banner.accessibilityMissing'),
        button({ id: 'permission-input-open', label: t('banner.openSettings'),
          onClick: () => post('openSystemSettings', { target: 'accessibility' }) })));
    }
    if (s.workspaceLoadFailed === true) list.push(banner('workspace-failed', 'warning', t('banner.workspaceLoadFailed')));
    const pencilLoadFailed = asObject(s.settings).pencilLoadFailed === true;
    if (pencilLoadFailed) list.push(banner('pencil-failed', 'warning', t('banner.pencilLoadFailed')));
    // Rebuilt only when the content changes, so a banner button under the pointer stays put.
    const key = JSON.stringify([t('banner.dismiss'), issue, s.hasScreenRecordingPermission, s.hasAccessibilityPermission,
      s.workspaceLoadFailed, pencilLoadFailed]);
    if (banners.dataset.key !== key) {
      banners.dataset.key = key;
      replaceChildren(banners, list);
    }
  }

  return {
    element,
    render(s) {
      const phaseName = phases.includes(s.sessionPhase) ? s.sessionPhase : 'no_ipad';
      setData(dot, 'phase', phaseName);
      setText(device, s.attachedDeviceCount > 0 || s.connectedDeviceModel ? String(s.connectedDeviceName ?? '') : t('status.noDevice'));
      setText(phase, t(`phase.${phaseName}`));
      setText(note, typeof s.statusNote === 'string' ? s.statusNote : '');
      show(reconfiguring, s.isReconfiguringPipeline === true);
      const stopping = s.canStop === true;
      setData(sessionButton, 'action', stopping ? 'stopSession' : 'startSession');
      setText(sessionButton, t(stopping ? 'session.stop' : 'session.start'));
      setFlag(sessionButton, 'disabled', !stopping && s.canStart !== true);
      renderBanners(s);
    },
  };
}
