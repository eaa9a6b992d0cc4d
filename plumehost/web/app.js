// The page of plumehost serve. The forms are built from what the server's
// checker reports for the scenario being edited: the fields it reads, with
// their units, allowed values, help texts and defaults, and its problems.
'use strict';

const token = document.querySelector('meta[name="plume-token"]').content;
const models = ['valtor', 'puff', 'ktl'];
const forms = {};
let current = null;

function $(sel) { return document.querySelector(sel); }
function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

async function api(method, url, body) {
  const opts = { method, headers: {} };
  if (method !== 'GET') {
    opts.headers['X-Plume-Token'] = token;
    opts.headers['Content-Type'] = 'text/plain; charset=utf-8';
    opts.body = body === undefined ? '' : body;
  }
  let res;
  try {
    res = await fetch(url, opts);
  } catch (e) {
    return { status: 0, data: { error: 'the server cannot be reached: ' + e.message } };
  }
  let data;
  try { data = await res.json(); } catch (e) { data = { error: 'the server sent no answer (' + res.status + ')' }; }
  return { status: res.status, data };
}

// ---- the document: tables are objects, lists of tables arrays, values the text of their boxes

function segments(path) {
  const out = [];
  for (const part of path.split('.')) {
    const m = /^([^\[]+)((\[\d+\])*)$/.exec(part);
    if (!m) { out.push(part); continue; }
    out.push(m[1]);
    for (const idx of (m[2].match(/\d+/g) || [])) out.push(Number(idx) - 1);
  }
  return out;
}
function getAt(doc, path) {
  let at = doc;
  for (const s of segments(path)) { if (at === null || typeof at !== 'object') return undefined; at = at[s]; }
  return at;
}
function setAt(doc, path, value) {
  const segs = segments(path);
  let at = doc;
  for (let i = 0; i < segs.length - 1; i++) {
    if (at[segs[i]] === undefined || typeof at[segs[i]] !== 'object') at[segs[i]] = typeof segs[i + 1] === 'number' ? [] : {};
    at = at[segs[i]];
  }
  at[segs[segs.length - 1]] = value;
}
function deleteAt(doc, path) {
  const segs = segments(path);
  let at = doc;
  for (let i = 0; i < segs.length - 1; i++) { at = at && at[segs[i]]; }
  if (!at) return;
  const last = segs[segs.length - 1];
  if (Array.isArray(at)) at.splice(last, 1); else delete at[last];
}
function parentOf(path) {
  if (path.endsWith(']')) return path.slice(0, path.lastIndexOf('['));
  const dot = path.lastIndexOf('.');
  return dot < 0 ? '' : path.slice(0, dot);
}
function lastName(path) {
  const p = parentOf(path);
  return p ? path.slice(p.length + 1) : path;
}
function clone(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }

// ---- TOML text of the form

const numberPattern = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;
function tomlNumber(text, real) {
  const t = text.trim();
  if (!numberPattern.test(t)) return JSON.stringify(t);
  const n = Number(t);
  if (!Number.isFinite(n)) return JSON.stringify(t);
  let s = String(n);
  if (real && !/[.eE]/.test(s)) s += '.0';
  return s;
}
function words(text, sep) { return text.split(sep).map((w) => w.trim()).filter((w) => w !== ''); }
function tomlValue(raw, kind) {
  const t = String(raw).trim();
  switch (kind) {
    case 'flag': return t === 'true' || t === 'false' ? t : JSON.stringify(t);
    case 'real': return tomlNumber(t, true);
    case 'integer': case 'choice': return tomlNumber(t, false);
    case 'reals': return '[' + words(t, /[\s,;]+/).map((w) => tomlNumber(w, true)).join(', ') + ']';
    case 'list':
      return '[' + words(t, ';').map((g) => '[' + words(g, /[\s,]+/).map((w) => tomlNumber(w, true)).join(', ') + ']')
        .join(', ') + ']';
    case 'text': return JSON.stringify(String(raw));
    default:
      // A value the checker did not read (from an opened file): written as it looks.
      if (t === 'true' || t === 'false') return t;
      if (numberPattern.test(t)) return tomlNumber(t, false);
      if (t.includes(';')) return tomlValue(t, 'list');
      if (t.includes(',') && words(t, /[\s,]+/).every((w) => numberPattern.test(w))) return tomlValue(t, 'reals');
      return JSON.stringify(String(raw));
  }
}

// The form as TOML: only what the checker read last time, or everything
// right after a file was opened (so that the checker sees all of it).
function toToml(form) {
  const kinds = form.kinds;
  const keep = (path) => form.everything || kinds.has(path);
  const lines = [];
  function table(obj, prefix, header) {
    const scalars = [], tables = [], lists = [];
    for (const [k, v] of Object.entries(obj)) {
      const path = prefix ? prefix + '.' + k : k;
      if (Array.isArray(v)) lists.push([k, v, path]);
      else if (v !== null && typeof v === 'object') tables.push([k, v, path]);
      else scalars.push([k, v, path]);
    }
    if (!prefix) scalars.sort((a, b) => (a[0] === 'model' ? -1 : b[0] === 'model' ? 1 : 0));
    for (const [k, v, path] of scalars) {
      if (!keep(path) || String(v).trim() === '') continue;
      lines.push(k + ' = ' + tomlValue(v, kinds.get(path)));
    }
    for (const [k, v, path] of tables) {
      if (!keep(path)) continue;
      lines.push('', '[' + (header ? header + '.' : '') + k + ']');
      table(v, path, (header ? header + '.' : '') + k);
    }
    for (const [k, v, path] of lists) {
      if (!keep(path)) continue;
      v.forEach((entry, i) => {
        lines.push('', '[[' + (header ? header + '.' : '') + k + ']]');
        table(entry || {}, path + '[' + (i + 1) + ']', (header ? header + '.' : '') + k);
      });
    }
  }
  table(form.doc, '', '');
  return lines.join('\n').replace(/^\n+/, '') + '\n';
}

// ---- checking

async function check(form) {
  const seq = ++form.seq;
  let text = toToml(form);
  for (let round = 0; round < 4; round++) {
    const r = await api('POST', '/api/check', text);
    if (seq !== form.seq) return;
    if (r.status !== 200) { showStatus(form, r.data.error || 'the check failed', false); return; }
    const opened = form.everything;
    form.result = r.data;
    form.kinds = new Map(r.data.fields.map((f) => [f.path, f.kind]));
    form.everything = false;
    // A field that a choice just brought in starts from the template's value.
    if (form.autofill) {
      for (const f of r.data.fields) {
        if (f.required && !f.present && f.default !== '' && getAt(form.doc, f.path) === undefined &&
            !['table', 'list'].includes(f.kind)) setAt(form.doc, f.path, f.default);
      }
    }
    if (opened) break;  // show the checker's view of the file as it is
    const next = toToml(form);
    if (next === text) break;
    text = next;
  }
  form.autofill = false;
  form.text = text;
  render(form);
}

let timer = null;
function checkSoon(form, now) {
  clearTimeout(timer);
  // Until the checker has seen the change the form is not run.
  ++form.seq;
  showStatus(form, 'Checking\u2026', true);
  if (form === current) $('#run').disabled = true;
  if (now) check(form); else timer = setTimeout(() => check(form), 250);
}

// ---- rendering

function idOf(path) { return 'f-' + path.replace(/[^A-Za-z0-9_-]/g, '_'); }
function choiceNames(allowed) {
  // "one of 1, 2 (1 urban, 2 rural)"
  const m = /\((.*)\)$/.exec(allowed);
  const names = {};
  if (m) for (const part of m[1].split(', ')) { const p = /^(\d+) (.*)$/.exec(part); if (p) names[p[1]] = p[2]; }
  return names;
}

function leaf(form, f) {
  const id = idOf(f.path);
  const value = getAt(form.doc, f.path);
  const shown = value === undefined || value === null || typeof value === 'object' ? '' : String(value);
  const name = lastName(f.path);
  let input;
  const onchange = (e) => {
    const v = e.target.value;
    if (v === '') deleteAt(form.doc, f.path); else setAt(form.doc, f.path, v);
  };
  const select = (options) => {
    input = el('select', { id, name: f.path });
    if (!f.required) input.append(el('option', { value: '', text: '(not given)' }));
    const values = options.map((o) => o[0]);
    if (shown !== '' && !values.includes(shown)) options = [[shown, shown + ' (not allowed)'], ...options];
    for (const [v, label] of options) input.append(el('option', { value: v, text: label }));
    input.value = shown;
    input.addEventListener('change', (e) => { onchange(e); form.autofill = true; checkSoon(form, true); });
  };
  if (f.kind === 'choice') {
    const names = choiceNames(f.allowed);
    select(f.choices.map((c) => [String(c), names[c] ? c + ' \u2013 ' + names[c] : String(c)]));
  } else if (f.kind === 'flag') {
    select([['true', 'true'], ['false', 'false']]);
  } else if (f.kind === 'text' && f.options) {
    select(f.options.map((o) => [o, o]));
  } else {
    input = el('input', {
      id, name: f.path, type: 'text', value: shown, autocomplete: 'off', spellcheck: 'false',
      inputmode: ['real', 'integer'].includes(f.kind) ? 'decimal' : null,
      placeholder: f.kind === 'reals' ? 'numbers, e.g. 500, 2000' : f.kind === 'list' ? 'groups, e.g. 80 2000; 120 5000' : null,
    });
    input.value = shown;
    input.addEventListener('input', (e) => { onchange(e); checkSoon(form, false); });
  }
  input.setAttribute('aria-describedby', id + '-hint ' + id + '-msg');
  const hint = [];
  if (f.help) hint.push(f.help);
  if (f.allowed && !(f.kind === 'text' && f.options)) hint.push('Allowed: ' + f.allowed);
  if (f.default !== '') hint.push('Default: ' + f.default);
  return el('div', { class: 'field', id: id + '-row' },
    el('label', { for: id, text: name + (f.required ? '' : ' (optional)') }),
    input,
    el('span', { class: 'unit', text: f.unit }),
    el('div', { class: 'hint', id: id + '-hint', text: hint.join(' \u00b7 ') }),
    el('div', { class: 'msg', id: id + '-msg', role: 'alert' }));
}

function render(form) {
  if (form !== current) return;
  const data = form.result;
  const fields = data.fields.filter((f) => f.path !== 'model');
  // Rebuilt when the fields change, not when a value does (a box emptied
  // while typing stays where it is, with the focus in it).
  const shape = JSON.stringify(fields.map((f) => [f.path, f.kind, ['table', 'list'].includes(f.kind) && f.present,
    f.required, f.options || f.choices || 0]));
  if (shape !== form.shape) {
    form.shape = shape;
    const focused = document.activeElement ? document.activeElement.id : '';
    const root = $('#fields');
    root.textContent = '';
    const containers = new Map();
    const general = el('fieldset', {}, el('legend', { text: 'Scenario' }));
    root.append(general);
    containers.set('', general);
    form.targets = new Map();
    const containerFor = (path) => {
      let p = parentOf(path);
      while (p !== '' && !containers.has(p)) p = parentOf(p);
      return containers.get(p);
    };
    for (const f of fields) {
      const parent = containerFor(f.path);
      const name = lastName(f.path);
      if (f.kind === 'table' || (f.kind === 'list' && f.tableList)) {
        const id = idOf(f.path);
        const box = el('fieldset', { id },
          el('legend', { text: name.replace(/_/g, ' ') + (f.required ? '' : ' (optional)') }));
        if (f.help) box.append(el('p', { class: 'table-help', text: f.help }));
        box.append(el('div', { class: 'table-msg', id: id + '-msg', role: 'alert' }));
        form.targets.set(f.path, box.querySelector('.table-msg'));
        parent.append(box);
        if (f.kind === 'table') {
          if (f.present) {
            containers.set(f.path, box);
            if (!f.required)
              box.append(el('button', { type: 'button', id: id + '-remove', onclick: () => {
                deleteAt(form.doc, f.path); form.autofill = true; checkSoon(form, true); } }, 'Remove ' + name.replace(/_/g, ' ')));
          } else {
            box.append(el('button', { type: 'button', id: id + '-add', onclick: () => {
              setAt(form.doc, f.path, clone(f.defaults) || {}); form.autofill = true; checkSoon(form, true); } },
              'Add ' + name.replace(/_/g, ' ')));
          }
        } else {
          const list = getAt(form.doc, f.path);
          const entries = Array.isArray(list) ? list : [];
          entries.forEach((_, i) => {
            const entryPath = f.path + '[' + (i + 1) + ']';
            const entry = el('fieldset', { id: idOf(entryPath) }, el('legend', { text: name + ' ' + (i + 1) }));
            entry.append(el('div', { class: 'table-msg', id: idOf(entryPath) + '-msg', role: 'alert' }));
            form.targets.set(entryPath, entry.querySelector('.table-msg'));
            box.append(entry);
            containers.set(entryPath, entry);
            if (!f.required || entries.length > 1)
              entry.append(el('button', { type: 'button', id: idOf(entryPath) + '-remove', onclick: () => {
                deleteAt(form.doc, entryPath);
                if (getAt(form.doc, f.path).length === 0) deleteAt(form.doc, f.path);
                checkSoon(form, true); } }, 'Remove ' + name + ' ' + (i + 1)));
          });
          box.append(el('button', { type: 'button', id: id + '-add', onclick: () => {
            const now = getAt(form.doc, f.path);
            const list = Array.isArray(now) ? now : [];
            list.push(clone(f.defaults) || {});
            setAt(form.doc, f.path, list); form.autofill = true; checkSoon(form, true); } }, 'Add ' + name + ' entry'));
        }
      } else {
        const row = leaf(form, f);
        // Put the fields before the nested tables of their table.
        const firstBox = [...parent.children].find((c) => c.tagName === 'FIELDSET' || c.tagName === 'BUTTON');
        if (firstBox) parent.insertBefore(row, firstBox); else parent.append(row);
        form.targets.set(f.path, row.querySelector('.msg'));
      }
    }
    if (focused && document.getElementById(focused)) document.getElementById(focused).focus();
  }
  // The checker's messages, each next to its field.
  for (const t of form.targets.values()) t.textContent = '';
  for (const i of document.querySelectorAll('#fields [aria-invalid]')) i.removeAttribute('aria-invalid');
  const loose = [];
  for (const p of data.problems) {
    let at = p.field;
    while (at && !form.targets.has(at)) at = parentOf(at);
    const target = at ? form.targets.get(at) : null;
    if (!target) { loose.push(p.line); continue; }
    target.textContent = (target.textContent ? target.textContent + ' \u2022 ' : '') + p.text;
    const input = document.getElementById(idOf(at));
    if (input && input.matches('input, select')) input.setAttribute('aria-invalid', 'true');
  }
  // Its warnings too: the run goes on, but the value looks like a slip.
  for (const w of data.warnings || []) {
    let at = w.field;
    while (at && !form.targets.has(at)) at = parentOf(at);
    const target = at ? form.targets.get(at) : null;
    if (!target) { loose.push(w.text); continue; }
    target.append(el('span', { class: 'warn', text: (target.textContent ? ' \u2022 ' : '') + w.text }));
  }
  const list = $('#form-problems');
  list.textContent = '';
  for (const l of loose) list.append(el('li', { text: l }));
  const n = data.problems.length;
  showStatus(form, n === 0 ? 'The scenario passes the check.' :
    n + (n === 1 ? ' problem' : ' problems') + ' (shown by the fields).', n === 0);
  $('#run').disabled = n !== 0;
}

function showStatus(form, text, ok) {
  if (form !== current) return;
  const s = $('#form-status');
  s.textContent = text;
  s.className = ok ? 'ok' : 'bad';
}

// ---- results

function cellNumber(v) { return v === undefined || v === null ? '' : String(v); }
function resultView(r, container) {
  container.textContent = '';
  container.hidden = false;
  container.append(el('h3', { text: 'Run ' + r.id + ': ' + (r.title || r.model) }));
  container.append(el('p', {}, 'Status: ', el('span', { class: 'status-' + r.status, id: 'run-status', text: r.status })));
  if (r.status === 'failed' || r.status === 'interrupted') {
    container.append(el('p', { text: 'The model stopped with these messages:' }));
    container.append(el('pre', { class: 'messages', id: 'run-messages', text: r.message || '(no message)' }));
  } else if (r.message) {
    // A run that went well but whose record the server could not save.
    container.append(el('p', { class: 'bad', id: 'run-note', text: r.message }));
  }
  const result = r.result || {};
  if (result.maxima) {
    container.append(el('h3', { text: 'Maxima' }));
    const body = el('tbody');
    for (const [proc, q] of Object.entries(result.maxima)) {
      const rest = Object.entries(q).filter(([k]) => !['concentration_ug_m3', 'distance_m'].includes(k))
        .map(([k, v]) => k + ': ' + v).join('; ');
      body.append(el('tr', { id: 'max-' + proc },
        el('th', { scope: 'row', text: proc.replace(/_/g, ' ') }),
        el('td', { class: 'num', text: cellNumber(q.concentration_ug_m3) }),
        el('td', { class: 'num', text: cellNumber(q.distance_m) }),
        el('td', { text: rest })));
    }
    container.append(el('div', { class: 'scroll' }, el('table', { id: 'maxima' },
      el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: 'Procedure' }),
        el('th', { scope: 'col', text: 'Concentration (ug/m3)' }), el('th', { scope: 'col', text: 'Distance (m)' }),
        el('th', { scope: 'col', text: 'Other' }))), body)));
  }
  if (r.svg) {
    container.append(el('h3', { text: 'Concentration against distance' }));
    const plot = el('div', { class: 'plot', id: 'plot', role: 'img', 'aria-label': 'plot of the concentration against distance' });
    const svg = new DOMParser().parseFromString(r.svg, 'image/svg+xml').documentElement;
    if (svg && svg.tagName === 'svg') plot.append(document.importNode(svg, true));
    container.append(plot);
  }
  if (r.curve && r.curve.rows && r.curve.rows.length) {
    const body = el('tbody');
    for (const row of r.curve.rows) body.append(el('tr', {}, ...row.map((c) => el('td', { class: 'num', text: c }))));
    const head = el('tr', {}, ...r.curve.columns.map((c) => el('th', { scope: 'col', text: c })));
    container.append(el('details', { id: 'curve' },
      el('summary', { text: 'The curve as a table (' + r.curve.rows.length + ' points)' }),
      el('div', { class: 'scroll' }, el('table', {}, el('thead', {}, head), body))));
  }
  if (r.files && r.files.length) {
    container.append(el('h3', { text: 'Files' }));
    const ul = el('ul', { class: 'files', id: 'files' });
    for (const f of r.files)
      ul.append(el('li', {}, el('a', { href: '/runs/' + encodeURIComponent(r.id) + '/' + encodeURIComponent(f), download: f, text: f })));
    container.append(ul);
  }
}

async function runForm() {
  const form = current;
  const button = $('#run');
  button.disabled = true;
  const box = $('#result');
  box.hidden = false;
  box.textContent = 'Running\u2026';
  const r = await api('POST', '/api/run', form.text);
  button.disabled = false;
  if (r.status !== 200) {
    box.textContent = '';
    box.append(el('p', { class: 'status-failed', id: 'run-error', text: r.data.error || ('refused: ' + r.status) }));
    for (const p of r.data.problems || []) box.append(el('p', { text: p }));
    return;
  }
  resultView(r.data, box);
  box.querySelector('h3').setAttribute('tabindex', '-1');
  box.querySelector('h3').focus();
}

// ---- open and save

function saveForm() {
  const form = current;
  const blob = new Blob([form.text], { type: 'application/toml' });
  const a = el('a', { href: URL.createObjectURL(blob), download: form.model + '-scenario.toml' });
  document.body.append(a);
  a.click();
  setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
}

async function openFile(file) {
  showStatus(current, 'Opening ' + file.name + '\u2026', true);
  const text = await file.text();
  const r = await api('POST', '/api/open', text);
  if (r.status !== 200) { showStatus(current, 'The file cannot be opened: ' + r.data.error, false); return; }
  const form = await formOf(r.data.model);
  form.doc = r.data.doc;
  form.everything = true;
  form.shape = null;
  location.hash = '#' + r.data.model;
  await show(r.data.model);
  await check(form);
}

async function formOf(model) {
  if (!forms[model]) {
    const r = await api('GET', '/api/template/' + model);
    forms[model] = { model, doc: r.data.doc, seq: 0, kinds: new Map(), everything: true, text: '', shape: null };
  }
  return forms[model];
}

// ---- sweeps and history

let sweepTimer = null;
function sweepView(r, box) {
  box.textContent = '';
  const s = r.sweep || { total: 0, done: 0, failed: 0, failures: [], finished: false };
  box.append(el('h3', { text: 'Sweep ' + r.id }));
  const bar = el('progress', { id: 'sweep-progress', max: String(Math.max(1, s.total)), value: String(s.done) });
  box.append(el('label', { for: 'sweep-progress' }, 'Rows done'), bar);
  box.append(el('p', { id: 'sweep-count', text: s.done + ' of ' + s.total + ' rows done, ' + s.failed + ' failed' +
    (s.finished ? ' \u2013 finished' : '') }));
  if (s.finished) box.append(el('p', { id: 'sweep-finished', class: 'status-' + r.status, text: r.message || r.status }));
  if (s.failures.length) {
    box.append(el('h3', { text: 'Failed rows' }));
    const ul = el('ul', { id: 'sweep-failures', class: 'problems' });
    for (const f of s.failures) ul.append(el('li', { text: 'row ' + f.row + ' (' + f.id + ') ' + f.status + ': ' + f.message }));
    box.append(ul);
  }
  if (r.files && r.files.length) {
    const ul = el('ul', { class: 'files', id: 'files' });
    for (const f of r.files)
      ul.append(el('li', {}, el('a', { href: '/runs/' + encodeURIComponent(r.id) + '/' + encodeURIComponent(f), download: f, text: f })));
    box.append(ul);
  }
  return s.finished;
}

async function startSweep() {
  const input = $('#inventory');
  const box = $('#sweep-state');
  if (!input.files.length) { box.textContent = 'Choose an inventory CSV first.'; return; }
  const r = await api('POST', '/api/sweep', await input.files[0].text());
  if (r.status !== 202) {
    box.textContent = '';
    box.append(el('p', { class: 'status-failed', id: 'sweep-error', text: r.data.error || ('refused: ' + r.status) }));
    return;
  }
  const id = r.data.id;
  sweepView(r.data, box);
  clearTimeout(sweepTimer);
  const poll = async () => {
    const p = await api('GET', '/api/runs/' + encodeURIComponent(id));
    if (p.status === 200 && sweepView(p.data, box)) return;
    sweepTimer = setTimeout(poll, 300);
  };
  sweepTimer = setTimeout(poll, 300);
}

async function showHistory() {
  const r = await api('GET', '/api/runs');
  const body = $('#history tbody');
  body.textContent = '';
  for (const run of r.data.runs || []) {
    body.append(el('tr', {},
      el('td', { text: run.created }),
      el('td', { text: run.kind === 'sweep' ? 'sweep' : run.model }),
      el('td', { text: run.title }),
      el('td', { class: 'status-' + run.status, text: run.status }),
      el('td', {}, el('button', { type: 'button', onclick: () => showRun(run.id) }, 'Show ' + run.id))));
  }
}
async function showRun(id) {
  const r = await api('GET', '/api/runs/' + encodeURIComponent(id));
  const box = $('#history-detail');
  if (r.status !== 200) { box.textContent = r.data.error; return; }
  if (r.data.kind === 'sweep') sweepView(r.data, box); else resultView(r.data, box);
  const h = box.querySelector('h3');
  h.setAttribute('tabindex', '-1');
  h.focus();
}

// ---- pages

async function show(page) {
  for (const a of document.querySelectorAll('nav a')) a.removeAttribute('aria-current');
  const nav = document.getElementById('nav-' + page);
  if (nav) nav.setAttribute('aria-current', 'page');
  $('#form-view').hidden = !models.includes(page);
  $('#sweep-view').hidden = page !== 'sweep';
  $('#history-view').hidden = page !== 'history';
  if (models.includes(page)) {
    const form = await formOf(page);
    if (current !== form) {
      current = form;
      form.shape = null;
      $('#form-title').textContent = page.toUpperCase() + ' scenario';
      $('#result').hidden = true;
      $('#result').textContent = '';
      if (form.result) render(form); else await check(form);
      $('#form-description').textContent = form.result ? form.result.description : '';
    }
  } else {
    current = null;
    if (page === 'history') await showHistory();
  }
}

function route() {
  const page = location.hash.replace('#', '') || 'valtor';
  show(['valtor', 'puff', 'ktl', 'sweep', 'history'].includes(page) ? page : 'valtor');
}

window.addEventListener('hashchange', route);
$('#run').addEventListener('click', runForm);
$('#save').addEventListener('click', saveForm);
$('#open').addEventListener('change', (e) => { if (e.target.files.length) openFile(e.target.files[0]); e.target.value = ''; });
$('#reset').addEventListener('click', async () => {
  const model = current.model;
  delete forms[model];
  current = null;
  $('#form-status').textContent = 'Loading the template\u2026';
  $('#form-status').className = '';
  $('#fields').textContent = '';
  $('#run').disabled = true;
  await show(model);
});
$('#sweep-start').addEventListener('click', startSweep);
route();
