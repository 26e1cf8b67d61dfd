// The one way the page talks to the host: {action, payload} to the "slateWick" message handler.
// Outside the host (a plain browser) there is no handler and nothing is sent.

export function post(action, payload = {}) {
  const handler = window.webkit?.messageHandlers?.slateWick;
  if (!handler) return;
  handler.postMessage({ action, payload });
}
