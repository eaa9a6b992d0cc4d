// The Web Worker of the page without a server: the models, the checker and
// the answers of a run, compiled to WebAssembly (plume.js, plume.wasm),
// answer the page's calls here, one at a time, off the page's thread.
'use strict';

importScripts('plume.js');

const ready = createPlume().then(
  (module) => ({ module }),
  (e) => ({ error: 'the models could not be loaded in this browser: ' + (e && e.message ? e.message : e) }));

self.onmessage = async (event) => {
  const { seq, op, query, body } = event.data;
  const loaded = await ready;
  if (loaded.error) {
    self.postMessage({ seq, answer: { status: 0, data: { error: loaded.error }, files: {} } });
    return;
  }
  let answer;
  try {
    answer = JSON.parse(loaded.module.call(op, JSON.stringify(query || {}), body || ''));
  } catch (e) {
    answer = { status: 500, data: { error: 'the request could not be handled: ' + (e && e.message ? e.message : e) }, files: {} };
  }
  self.postMessage({ seq, answer });
};
