// The page's calls answered in this browser: the same methods and answers
// ({ status, data }) as the server's client in app.js, from the WebAssembly
// module in a Web Worker (worker.js). The bundle's index.html says
// <meta name="plume-mode" content="static">, and app.js then takes this
// client. Nothing leaves the browser: runs, their files and the history
// are kept in the page's memory until it is closed.
'use strict';

function staticClient() {
  let worker = null;
  let seq = 0;
  const waiting = new Map();
  const runs = new Map();   // id -> details, in the order made
  const files = new Map();  // id -> { name: text }
  const urls = new Map();   // "id/name" -> object URL
  let counter = 0;

  function start() {
    worker = new Worker('worker.js');
    worker.onmessage = (event) => {
      const { seq: n, answer } = event.data;
      const resolve = waiting.get(n);
      waiting.delete(n);
      if (resolve) resolve(answer);
    };
    worker.onerror = (event) => {
      const error = 'the models could not be started in this browser' + (event.message ? ': ' + event.message : '');
      for (const resolve of waiting.values()) resolve({ status: 0, data: { error }, files: {} });
      waiting.clear();
    };
  }

  function call(op, query, body) {
    if (!worker) start();
    const n = ++seq;
    return new Promise((resolve) => {
      waiting.set(n, resolve);
      worker.postMessage({ seq: n, op, query, body });
    });
  }

  const two = (v) => String(v).padStart(2, '0');
  // An id and time as the server gives them: "20270105-021500-run-3".
  function newRun(kind) {
    const d = new Date();
    const date = d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate());
    const time = two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
    return {
      id: date + '-' + time + '-' + kind + '-' + (++counter),
      created: d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' +
        two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()),
    };
  }

  // A run, solve or sweep: its details kept for the history, its files for
  // the downloads.
  async function work(op, kind, body, params) {
    const answer = await call(op, Object.assign({}, params || {}, newRun(kind)), body);
    if (answer.data && answer.data.id && (answer.status === 200 || answer.status === 202)) {
      runs.set(answer.data.id, answer.data);
      files.set(answer.data.id, answer.files || {});
    }
    return { status: answer.status, data: answer.data };
  }
  async function plain(op, query, body) {
    const answer = await call(op, query, body);
    return { status: answer.status, data: answer.data };
  }

  function record(d) {
    const { id, kind, model, title, status, created, message, files: names } = d;
    return { id, kind, model, title, status, created, message, files: names };
  }

  return {
    template: (model) => plain('template', { model }),
    check: (text) => plain('check', {}, text),
    open: (text) => plain('open', {}, text),
    run: (text) => work('run', 'run', text),
    solve: (text, params) => work('solve', 'solve', text, params),
    uncertainty: async () => ({
      status: 501,
      data: { error: 'uncertainty studies run with plumehost serve or plumehost uncertainty, not in this page' },
    }),
    sweep: (csv) => work('sweep', 'sweep', csv),
    runs: async () => ({ status: 200, data: { runs: [...runs.values()].reverse().map(record) } }),
    names: () => plain('names', {}),
    details: async (id) => runs.has(id)
      ? { status: 200, data: runs.get(id) }
      : { status: 404, data: { error: 'there is no run of that id' } },
    fileUrl: (id, name) => {
      const key = id + '/' + name;
      if (!urls.has(key)) {
        const text = (files.get(id) || {})[name];
        if (text === undefined) return '#';
        const type = name.endsWith('.json') ? 'application/json' : name.endsWith('.svg') ? 'image/svg+xml'
          : name.endsWith('.csv') ? 'text/csv' : 'text/plain';
        urls.set(key, URL.createObjectURL(new Blob([text], { type })));
      }
      return urls.get(key);
    },
  };
}
