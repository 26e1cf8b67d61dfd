// Drives the real page from inside for the program's end-to-end test. Loaded before the page's
// own code, it only watches the events the host delivers, reads what the page then shows and
// operates a control the way a user would; everything else is the page's own doing.
//
// After every event that leaves the page drawn it reports, as a bare string the program logs,
// each watched value as shown/received: the rendered control, then the last snapshot's value,
// and whether the start/stop button keeps clear of the room the host keeps at the header's
// right end for its menu button.
// Once the session streams it opens the pencil pane and picks the coral line preview colour.
(() => {
  const toHost = (text) => window.webkit?.messageHandlers?.slateWick?.postMessage(text);
  let pageReceive = null;
  let snapshot = null;
  let lastReport = '';
  let acted = false;

  const object = (value) => (typeof value === 'object' && value !== null ? value : {});

  function report() {
    if (document.body.classList.contains('awaiting-snapshot')) return;
    const settings = object(snapshot?.settings);
    const visibility = object(object(settings.workspaceConfig).sidebarVisibility);
    const phase = document.getElementById('status-dot')?.dataset.phase;
    const color = document.getElementById('setting-linePreviewColor')?.value;
    const quickKeys = document.getElementById('setting-showQuickKeys')?.checked;
    const room = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--window-buttons-right-inset'));
    const toggle = document.getElementById('session-toggle')?.getBoundingClientRect();
    const clear = room > 0 && toggle !== undefined && toggle.right <= document.documentElement.clientWidth - room;
    const text = `driver: phase=${phase} ` +
      `linePreviewColor=${color}/${settings.linePreviewColor} ` +
      `showQuickKeys=${quickKeys}/${visibility.showQuickKeys} rightRoom=${room} startStopClear=${clear}`;
    if (text !== lastReport) {
      lastReport = text;
      toHost(text);
    }
    if (!acted && phase === 'streaming') {
      acted = true;
      document.getElementById('nav-pencil').click();
      const select = document.getElementById('setting-linePreviewColor');
      select.value = 'coral';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      toHost('driver: picked linePreviewColor=coral');
    }
  }

  // The page installs its receive function when its module runs; the host calls it through
  // this property, so every event passes the page first and the report after.
  Object.defineProperty(window, '__slateWickReceive', {
    configurable: true,
    set(receive) { pageReceive = receive; },
    get() {
      if (!pageReceive) return undefined;
      return (name, payload) => {
        if (name === 'stateSnapshot' && typeof payload === 'object' && payload !== null) snapshot = payload;
        pageReceive(name, payload);
        report();
      };
    },
  });
})();
