// Key recording for the shortcut fields. The host captures the next key presses while an owner
// ("pencil" or "quickKey") records, and keeps capturing until told to stop, so the page stops it
// as soon as one key has arrived. Only the field that asked gets the key.

export function createRecorder(post, onChange) {
  let current = null;

  function stopHost(owner) {
    post('setKeyRecording', { owner, active: false });
  }

  return {
    start(owner, target, deliver) {
      if (current) stopHost(current.owner);
      current = { owner, target, deliver };
      post('setKeyRecording', { owner, active: true });
      onChange();
    },
    cancel() {
      if (!current) return;
      const { owner } = current;
      current = null;
      stopHost(owner);
      onChange();
    },
    // The host ended recording on its own (reload, pane change from a menu).
    forget() {
      if (!current) return;
      current = null;
      onChange();
    },
    deliver(data) {
      if (!current || !data || data.owner !== current.owner) return;
      if (!Number.isInteger(data.keyCode) || !Number.isInteger(data.modifiers)) return;
      const { owner, deliver } = current;
      current = null;
      stopHost(owner);
      deliver(data);
      onChange();
    },
    target: () => current?.target ?? null,
  };
}
