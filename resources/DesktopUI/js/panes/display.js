// Display pane: extend or mirror, which display, orientation and fit, and the picture quality.

import { h, setText, show, formatNumber, asObject, objectsIn } from '../dom.js';
import { section, segmented, select, toggle, button, info } from '../controls.js';

export function buildDisplayPane({ t, post, language }) {
  const update = (payload) => post('updateSettings', payload);

  const mode = segmented({ id: 'setting-displayMode', label: t('display.mode'),
    options: [['extend', t('display.mode.extend')], ['mirror', t('display.mode.mirror')]],
    onChange: (value) => update({ displayMode: value }) });
  const display = select({ id: 'setting-selectedDisplayUUID', label: t('display.display'), options: [],
    onChange: (value) => update({ selectedDisplayUUID: value }) });
  const orientation = select({ id: 'setting-extendOrientation', label: t('display.orientation'),
    options: ['auto', 'landscape', 'portrait'].map((v) => [v, t(`display.orientation.${v}`)]),
    onChange: (value) => update({ extendOrientation: value }) });
  const fit = segmented({ id: 'setting-mirrorFitMode', label: t('display.fit'),
    options: [['fit', t('display.fit.fit')], ['fill', t('display.fit.fill')]],
    onChange: (value) => update({ mirrorFitMode: value }) });
  const zoomValue = h('span', { class: 'value', id: 'mirror-zoom' });
  const resetZoom = button({ id: 'reset-move-zoom', label: t('display.resetZoom'),
    onClick: () => post('resetMoveAndZoom', {}) });
  const openSettings = button({ id: 'open-display-settings', label: t('display.openSettings'),
    onClick: () => post('openSystemSettings', { target: 'displays' }) });
  const zoomRow = h('div', { class: 'row' }, h('span', { class: 'row-label' }, t('display.zoom')),
    h('div', { class: 'inline' }, zoomValue, resetZoom));

  const quality = segmented({ id: 'setting-qualityMode', label: t('display.quality'),
    options: ['lowLatency', 'balanced', 'highDetail'].map((v) => [v, t(`display.quality.${v}`)]),
    onChange: (value) => update({ qualityMode: value }) });
  const bitrate = info({ id: 'bitrate', label: t('display.bitrate') });
  const color = segmented({ id: 'setting-colorProfile', label: t('display.color'),
    options: [['sRGB', t('display.color.sRGB')], ['displayP3', t('display.color.displayP3')]],
    onChange: (value) => update({ colorProfile: value }) });
  const hideCursor = toggle({ id: 'setting-hideCursorWhileDrawing', label: t('display.hideCursor'),
    onChange: (checked) => update({ hideCursorWhileDrawing: checked }) });
  const overlay = toggle({ id: 'setting-showPerformanceOverlay', label: t('display.overlay'),
    onChange: (checked) => update({ showPerformanceOverlay: checked }) });

  const element = h('div', {},
    section(t('display.mode'), mode.row, h('p', { class: 'hint' }, t('display.mode.hint')),
      orientation.row, display.row, fit.row, zoomRow, h('div', { class: 'row actions' }, openSettings)),
    section(t('display.picture'), quality.row, bitrate.row, color.row, hideCursor.row, overlay.row));

  function displayOptions(s) {
    const list = objectsIn(s.displays);
    const options = [['', t('display.display.automatic')]];
    list.forEach((d, index) => {
      const name = t('display.display.item', { n: index + 1, w: d.pixelWidth, h: d.pixelHeight });
      options.push([String(d.uuid), d.isMain ? t('display.display.main', { name }) : name]);
    });
    const selected = String(s.settings.selectedDisplayUUID ?? '');
    if (!options.some(([value]) => value === selected)) options.push([selected, t('display.display.missing')]);
    return options;
  }

  return {
    element,
    render(s) {
      const settings = asObject(s.settings);
      const mirror = settings.displayMode !== 'extend';
      mode.set(mirror ? 'mirror' : 'extend');
      show(orientation.row, !mirror);
      orientation.set(settings.extendOrientation);
      show(display.row, mirror);
      display.setOptions(displayOptions(s));
      display.set(String(settings.selectedDisplayUUID ?? ''));
      show(fit.row, mirror);
      fit.set(settings.mirrorFitMode === 'fill' ? 'fill' : 'fit');
      show(zoomRow, mirror);
      setText(zoomValue, t('display.zoom.value', { zoom: formatNumber(s.mirrorZoomFactor, 1, language) }));

      quality.set(settings.qualityMode);
      setText(bitrate.value, t('display.bitrate.value', { active: formatNumber(s.activeBitrateMbps, 0, language),
        requested: formatNumber(s.requestedBitrateMbps, 0, language) }));
      color.set(settings.colorProfile === 'displayP3' ? 'displayP3' : 'sRGB');
      hideCursor.set(settings.hideCursorWhileDrawing);
      overlay.set(asObject(settings.workspaceConfig).showPerformanceOverlay);
    },
  };
}
