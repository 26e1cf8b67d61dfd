// A stand-in for the real page: it posts ready on every load and tells the program, as plain
// text, every event it receives, so a test sees in the program's log what reached the page.
const post = (message) => window.webkit.messageHandlers.slateWick.postMessage(message);
window.__slateWickReceive = (event, payload) =>
    post(`page heard ${event} ${JSON.stringify(payload)}`);
window.__applyMacWindowMetrics = (y, x) => post(`page heard metrics ${x} ${y}`);
post({action: "ready"});

// What the page's own files look like from inside the page.
const report = async (path) => {
    try {
        const response = await fetch(path);
        post(`page fetched ${path} ${response.status} ${response.headers.get("content-type")} ` +
             `origin=${response.headers.get("access-control-allow-origin")}`);
    } catch (error) {
        post(`page fetched ${path} failed`);
    }
};
await report("page-data.json");
await report("missing.json");
