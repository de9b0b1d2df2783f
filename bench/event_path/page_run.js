// Runs inside the page (the window's web view or Chromium): scans the source, then copies the
// selection twice - fresh, then a re-run where every file is skipped - with a listener on
// "copy://progress" registered through the page's shell interface. Each run's figure is the time
// from the start call to the arrival of its "finished" event, the number of events received, and
// the number of page tasks they arrived in (one per script evaluation in the window).
async function quorvelEventPathRun(source, dest, selection) {
  const sh = window.__QUORVEL__;
  await sh.invoke('cmd_scan_source', { source });

  async function copyOnce() {
    let events = 0;
    let tasks = 0;
    let inTask = false;
    let last = null;
    let finished;
    const done = new Promise((resolve) => (finished = resolve));
    const handler = sh.transformCallback((record) => {
      events++;
      if (!inTask) {
        inTask = true;
        tasks++;
        queueMicrotask(() => (inTask = false));
      }
      last = record.payload;
      if (record.payload.kind === 'finished') finished(performance.now());
    });
    const eventId = await sh.invoke('plugin:event|listen', { event: 'copy://progress', target: { kind: 'Any' }, handler });
    const start = performance.now();
    await sh.invoke('cmd_start_copy', { selection, dest });
    const end = await done;
    await sh.invoke('plugin:event|unlisten', { event: 'copy://progress', eventId });
    sh.unregisterCallback(handler);
    return { ms: end - start, events, tasks, last };
  }

  const fresh = await copyOnce();
  const rerun = await copyOnce();
  return { fresh, rerun };
}

// An init script of a page-driving tool may run wrapped in a function: the entry is set on window.
window.quorvelEventPathRun = quorvelEventPathRun;
