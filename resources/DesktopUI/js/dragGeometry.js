// Tells the host which parts of the header and sidebar are controls, so that a press there
// reaches the page and a press anywhere else in those bands moves the window. Rectangles are
// CSS pixels from the top-left of the page; they are sent again only when they change.

const interactive = 'button, a[href], input, select, textarea, [data-interactive]';

function visibleRect(element) {
  const box = element.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  return { x: box.x, y: box.y, w: box.width, h: box.height };
}

export function measureDragGeometry() {
  const header = document.getElementById('app-header');
  const sidebar = document.getElementById('sidebar');
  const nav = document.getElementById('pane-nav');
  const elements = [...header.querySelectorAll(interactive), ...sidebar.querySelectorAll(interactive)];
  const rects = elements.map(visibleRect).filter(Boolean);
  const sidebarBox = sidebar.getBoundingClientRect();
  const isSidebarVisible = sidebarBox.width > 0 && getComputedStyle(sidebar).display !== 'none';
  const geometry = { rects, isSidebarVisible, sidebarWidth: isSidebarVisible ? sidebarBox.width : 0 };
  if (nav) geometry.sidebarNavBottomY = nav.getBoundingClientRect().bottom;
  return geometry;
}

export function createDragGeometry(post) {
  let pending = false;
  let lastSent = '';
  return {
    schedule() {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        const geometry = measureDragGeometry();
        const text = JSON.stringify(geometry);
        if (text === lastSent) return;
        lastSent = text;
        post('syncDragExclusions', geometry);
      });
    },
  };
}
