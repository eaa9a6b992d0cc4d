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

// Every call the page makes to the server, in one place: another
// implementation with the same methods (answering with the same
// { status, data } shapes) can take its place.
const serverClient = {
  template: (model) => api('GET', '/api/template/' + encodeURIComponent(model)),
  check: (text) => api('POST', '/api/check', text),
  open: (text) => api('POST', '/api/open', text),
  run: (text) => api('POST', '/api/run', text),
  solve: (text, params) => api('POST', '/api/solve?' + new URLSearchParams(params), text),
  uncertainty: (text, params) => api('POST', '/api/uncertainty?' + new URLSearchParams(params), text),
  sweep: (csv) => api('POST', '/api/sweep', csv),
  runs: () => api('GET', '/api/runs'),
  names: () => api('GET', '/api/names'),
  details: (id) => api('GET', '/api/runs/' + encodeURIComponent(id)),
  fileUrl: (id, name) => '/runs/' + encodeURIComponent(id) + '/' + encodeURIComponent(name),
};
// A page served as static files (the bundle's index.html) runs the models
// in this browser: staticClient of wasm-client.js.
const staticPage = document.querySelector('meta[name="plume-mode"]')?.content === 'static';
const client = staticPage ? staticClient() : serverClient;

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
  // A table whose keys are chosen from a group keeps every key it has, so
  // that one not in the group reaches the checker and is named by it.
  const keep = (path) => form.everything || kinds.has(path) || (form.grouped || new Set()).has(parentOf(path));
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
      if (path === 'uncertainty') { lines.push('', ...uncertaintyToml(v)); continue; }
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

// [uncertainty]: one inline table per varied field, by its dotted name,
// and the rank correlations ("source.TS source.VS 0.5; ...").
function uncertaintyRows(u) {
  const rows = [];
  const walk = (obj, prefix) => {
    for (const [k, v] of Object.entries(obj || {})) {
      if (!prefix && k === 'correlations') continue;
      if (v === null || typeof v !== 'object' || Array.isArray(v)) continue;
      const leaf = 'distribution' in v || Object.values(v).some((x) => x === null || typeof x !== 'object');
      if (leaf || Object.keys(v).length === 0) rows.push([prefix + k, v]); else walk(v, prefix + k + '.');
    }
  };
  walk(u, '');
  return rows;
}
function uncertaintyToml(u) {
  const out = ['[uncertainty]'];
  for (const [name, entry] of uncertaintyRows(u)) {
    const parts = [];
    for (const [k, v] of Object.entries(entry)) {
      const t = String(v).trim();
      if (t === '') continue;
      if (k === 'distribution') parts.push('distribution = ' + JSON.stringify(t));
      else if (k === 'truncate') parts.push('truncate = ' + tomlValue(t, 'flag'));
      else parts.push(k + ' = ' + tomlNumber(t, true));
    }
    out.push(JSON.stringify(name) + ' = { ' + parts.join(', ') + ' }');
  }
  const c = typeof u.correlations === 'string' ? u.correlations.trim() : '';
  if (c !== '') {
    const entries = words(c, ';').map((g) => {
      const w = words(g, /[\s,]+/);
      return '[' + w.slice(0, -1).map((x) => JSON.stringify(x)).concat(w.slice(-1).map((x) => tomlNumber(x, true)))
        .join(', ') + ']';
    });
    out.push('correlations = [' + entries.join(', ') + ']');
  }
  return out;
}
// The page's form of an opened [uncertainty] table: one key per varied field.
function flattenUncertainty(doc) {
  if (!doc || typeof doc.uncertainty !== 'object' || doc.uncertainty === null) return;
  const flat = {};
  for (const [name, entry] of uncertaintyRows(doc.uncertainty)) flat[name] = entry;
  if (doc.uncertainty.correlations !== undefined) flat.correlations = String(doc.uncertainty.correlations);
  doc.uncertainty = flat;
}

// ---- checking

async function check(form) {
  const seq = ++form.seq;
  let text = toToml(form);
  for (let round = 0; round < 4; round++) {
    const r = await client.check(text);
    if (seq !== form.seq) return;
    if (r.status !== 200) { showStatus(form, r.data.error || 'the check failed', false); return; }
    const opened = form.everything;
    form.result = r.data;
    form.kinds = new Map(r.data.fields.map((f) => [f.path, f.kind]));
    form.grouped = new Set(r.data.fields.filter((f) => f.group).map((f) => parentOf(f.path)));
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
      placeholder: f.fallback ? f.fallback : f.kind === 'reals' ? 'numbers, e.g. 500, 2000' :
        f.kind === 'list' ? 'groups, e.g. 80 2000; 120 5000' : null,
    });
    input.value = shown;
    input.addEventListener('input', (e) => { onchange(e); checkSoon(form, false); });
  }
  input.setAttribute('aria-describedby', id + '-hint ' + id + '-msg');
  const hint = [];
  if (f.help) hint.push(f.help);
  if (f.allowed && !(f.kind === 'text' && f.options)) hint.push('Allowed: ' + f.allowed);
  if (f.default !== '') hint.push('Default: ' + f.default);
  else if (f.fallback) hint.push('Left empty: ' + f.fallback);
  const human = fieldLabel(f.path);
  return el('div', { class: 'field', id: id + '-row' },
    el('label', { for: id }, human ? human + ' ' : '', el(human ? 'code' : 'span', { text: name }),
      f.required ? '' : ' (optional)'),
    input,
    el('span', { class: 'unit', text: f.unit }),
    el('div', { class: 'hint', id: id + '-hint', text: hint.join(' \u00b7 ') }),
    el('div', { class: 'msg', id: id + '-msg', role: 'alert' }));
}

// A table whose keys are alternatives of one group ([limits]: the
// periods): one row per key given, the key chosen from the group's list
// (the checker's fields), its value beside it.
function keyedRows(form, group, table, parent) {
  const names = group.map((g) => lastName(g.path));
  const others = new Set(form.result.fields.filter((g) => parentOf(g.path) === table && !g.group).map((g) => lastName(g.path)));
  const doc = getAt(form.doc, table) || {};
  const keys = Object.keys(doc).filter((k) => !others.has(k) && (typeof doc[k] !== 'object' || doc[k] === null));
  const label = group[0].group;
  const box = el('div', { class: 'keyed', id: idOf(table) + '-rows' });
  for (const k of keys) {
    const path = table + '.' + k;
    const f = group.find((g) => lastName(g.path) === k);
    const id = idOf(path);
    const pick = el('select', { id: id + '-key', name: path + ' (' + label + ')' });
    for (const n of names) if (n === k || !keys.includes(n)) pick.append(el('option', { value: n, text: n }));
    if (!names.includes(k)) pick.prepend(el('option', { value: k, text: k + ' (not allowed)' }));
    pick.value = k;
    pick.addEventListener('change', () => {
      const v = doc[k];
      delete doc[k];
      doc[pick.value] = v;
      checkSoon(form, true);
    });
    const value = el('input', { id, name: path, type: 'text', value: String(doc[k]), autocomplete: 'off',
      inputmode: 'decimal', 'aria-describedby': id + '-msg' });
    value.value = String(doc[k]);
    value.addEventListener('input', () => { doc[k] = value.value; checkSoon(form, false); });
    const unit = f ? f.unit : (group[0].unit || '');
    box.append(el('div', { class: 'field keyed-row', id: id + '-row' },
      el('label', { for: id + '-key', text: label }), pick,
      el('label', { for: id, text: 'value' }), value, el('span', { class: 'unit', text: unit }),
      el('button', { type: 'button', id: id + '-remove', onclick: () => { delete doc[k]; checkSoon(form, true); } },
        'Remove ' + k),
      el('div', { class: 'hint', text: f ? 'Allowed: ' + f.allowed : 'Allowed: one of ' + names.join(', ') }),
      el('div', { class: 'msg', id: id + '-msg', role: 'alert' })));
    form.targets.set(path, box.lastChild.querySelector('.msg'));
  }
  const free = names.filter((n) => !keys.includes(n));
  box.append(el('button', { type: 'button', id: idOf(table) + '-add-row', disabled: free.length === 0, onclick: () => {
    setAt(form.doc, table + '.' + free[0], '');
    checkSoon(form, true); } }, 'Add a ' + label));
  const firstBox = [...parent.children].find((c) => c.tagName === 'FIELDSET');
  if (firstBox) parent.insertBefore(box, firstBox); else parent.append(box);
}

// [uncertainty]: a row per varied field (chosen from the real fields the
// checker read), its distribution and that distribution's parameters.
function uncertaintyEditor(form, box) {
  const u = form.doc.uncertainty;
  const about = form.result.uncertainty || { fields: [], distributions: [] };
  const fieldNames = about.fields.map((f) => f.name);
  const shapes = new Map(about.distributions.map((d) => [d.name, d.parameters]));
  const rows = uncertaintyRows(u);
  rows.forEach(([name, entry], i) => {
    const path = 'uncertainty.' + name;
    const id = idOf('uncertainty-' + (i + 1));
    const row = el('fieldset', { id: id, class: 'varied' }, el('legend', { text: 'varied field ' + (i + 1) }));
    const pick = el('select', { id: id + '-field' });
    for (const n of fieldNames) if (n === name || !rows.some(([m]) => m === n)) pick.append(el('option', { value: n, text: n }));
    if (!fieldNames.includes(name)) pick.prepend(el('option', { value: name, text: name + ' (not a field of this scenario)' }));
    pick.value = name;
    pick.addEventListener('change', () => {
      const next = {};
      for (const [k, v] of Object.entries(u)) next[k === name ? pick.value : k] = v;
      form.doc.uncertainty = next;
      checkSoon(form, true);
    });
    const dist = el('select', { id: id + '-distribution' });
    for (const d of shapes.keys()) dist.append(el('option', { value: d, text: d }));
    if (!shapes.has(entry.distribution)) dist.prepend(el('option', { value: entry.distribution || '', text: (entry.distribution || '(none)') + ' (not allowed)' }));
    dist.value = entry.distribution || '';
    dist.addEventListener('change', () => {
      const keep = { distribution: dist.value, truncate: entry.truncate === undefined ? 'true' : entry.truncate };
      for (const k of shapes.get(dist.value) || []) if (entry[k] !== undefined) keep[k] = entry[k];
      u[name] = keep;
      checkSoon(form, true);
    });
    const field = (label, input, unitText) => el('div', { class: 'field' }, el('label', { for: input.id, text: label }), input,
      el('span', { class: 'unit', text: unitText || '' }));
    const msg = el('div', { class: 'table-msg', id: id + '-msg', role: 'alert' });
    row.append(msg);
    form.targets.set(path, msg);
    row.append(field('field', pick), field('distribution', dist));
    const params = shapes.get(entry.distribution) || [];
    for (const k of params.concat(Object.keys(entry).filter((k) => !params.includes(k) && k !== 'distribution' && k !== 'truncate'))) {
      const pid = idOf(path + '.' + k);
      const input = el('input', { id: pid, type: 'text', inputmode: 'decimal', autocomplete: 'off',
        placeholder: entry.distribution === 'normal' ? 'sd or cv' : '' });
      input.value = entry[k] === undefined ? '' : String(entry[k]);
      input.addEventListener('input', () => {
        if (input.value === '') delete entry[k]; else entry[k] = input.value;
        checkSoon(form, false);
      });
      row.append(field(k, input));
      form.targets.set(path + '.' + k, msg);
    }
    const trunc = el('select', { id: idOf(path + '.truncate') });
    for (const v of ['true', 'false']) trunc.append(el('option', { value: v, text: v }));
    trunc.value = entry.truncate === undefined ? 'false' : String(entry.truncate);
    trunc.addEventListener('change', () => { entry.truncate = trunc.value; checkSoon(form, true); });
    row.append(field('cut to what the field allows', trunc));
    row.append(el('button', { type: 'button', id: id + '-remove', onclick: () => {
      delete u[name]; checkSoon(form, true); } }, 'Remove ' + name));
    box.append(row);
  });
  const free = fieldNames.filter((n) => !rows.some(([m]) => m === n));
  box.append(el('button', { type: 'button', id: 'f-uncertainty-add-row', disabled: free.length === 0, onclick: () => {
    u[free[0]] = { distribution: 'normal', cv: '0.1', truncate: 'true' };
    checkSoon(form, true); } }, 'Add a varied field'));
  const cid = 'f-uncertainty_correlations';
  const corr = el('input', { id: cid, type: 'text', autocomplete: 'off', placeholder: 'e.g. source.TS source.VS 0.5' });
  corr.value = typeof u.correlations === 'string' ? u.correlations : '';
  corr.addEventListener('input', () => { if (corr.value === '') delete u.correlations; else u.correlations = corr.value; checkSoon(form, false); });
  const cmsg = el('div', { class: 'msg', id: cid + '-msg', role: 'alert' });
  box.append(el('div', { class: 'field' }, el('label', { for: cid, text: 'rank correlations (optional)' }), corr,
    el('span', { class: 'unit' }), el('div', { class: 'hint', text: 'field, field, rank correlation; another pair after a ;' }), cmsg));
  form.targets.set('uncertainty.correlations', cmsg);
}

function render(form) {
  if (form !== current) return;
  const data = form.result;
  // Fields the host sets itself are kept as the document has them, not offered.
  const fields = data.fields.filter((f) => f.path !== 'model' && !f.hostSet);
  // Rebuilt when the fields change, not when a value does (a box emptied
  // while typing stays where it is, with the focus in it).
  // The rows of keyed tables and of [uncertainty] are part of the shape.
  const rows = [...(form.grouped || [])].map((t) => Object.keys(getAt(form.doc, t) || {}));
  const u = form.doc.uncertainty;
  const varied = u && typeof u === 'object' ? uncertaintyRows(u).map(([n, e]) => [n, e.distribution, Object.keys(e)]) : 0;
  const shape = JSON.stringify([fields.map((f) => [f.path, f.kind, ['table', 'list'].includes(f.kind) && f.present,
    f.required, f.options || f.choices || 0, f.unit]), rows, varied]);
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
    const groupsDone = new Set();
    for (const f of fields) {
      const parent = containerFor(f.path);
      const name = lastName(f.path);
      if (f.group) {
        const table = parentOf(f.path);
        if (!groupsDone.has(table)) {
          groupsDone.add(table);
          keyedRows(form, fields.filter((g) => g.group === f.group && parentOf(g.path) === table), table, parent);
        }
        continue;
      }
      if (f.kind === 'table' || (f.kind === 'list' && f.tableList)) {
        const id = idOf(f.path);
        const box = el('fieldset', { id },
          el('legend', { text: name.replace(/_/g, ' ') + (f.required ? '' : ' (optional)') }));
        if (f.help || f.allowed) box.append(el('p', { class: 'table-help', text: f.help || f.allowed }));
        box.append(el('div', { class: 'table-msg', id: id + '-msg', role: 'alert' }));
        form.targets.set(f.path, box.querySelector('.table-msg'));
        parent.append(box);
        if (f.kind === 'table') {
          if (f.present) {
            containers.set(f.path, box);
            if (f.path === 'uncertainty') uncertaintyEditor(form, box);
            if (!f.required)
              box.append(el('button', { type: 'button', id: id + '-remove', onclick: () => {
                deleteAt(form.doc, f.path); form.autofill = true; checkSoon(form, true); } }, 'Remove ' + name.replace(/_/g, ' ')));
          } else {
            box.append(el('button', { type: 'button', id: id + '-add', onclick: () => {
              setAt(form.doc, f.path, clone(f.defaults) || {});
              // A study needs a varied field: the first of the scenario's starts the table.
              const first = f.path === 'uncertainty' && ((form.result.uncertainty || {}).fields || [])[0];
              if (first) form.doc.uncertainty = { [first.name]: { distribution: 'normal', cv: '0.1', truncate: 'true' } };
              form.autofill = true; checkSoon(form, true); } },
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
  answersPanel(form);
}

// Solve and the uncertainty study, for a scenario that passes the check.
function answersPanel(form) {
  const good = form.result.problems.length === 0;
  const limits = form.model === 'valtor' && form.doc.limits && typeof form.doc.limits === 'object' ? form.doc.limits : null;
  const periods = limits ? ['1h', '3h', '8h', '24h', 'annual'].filter((p) => String(limits[p] || '').trim() !== '') : [];
  $('#solve-panel').hidden = form.model !== 'valtor';
  const pick = $('#solve-limit');
  const was = pick.value;
  pick.textContent = '';
  for (const p of periods) pick.append(el('option', { value: p, text: p + ' = ' + limits[p] + ' ' + (limits.unit || 'ug/m3') }));
  if (periods.includes(was)) pick.value = was;
  $('#solve').disabled = !good || periods.length === 0;
  $('#solve-note').textContent = periods.length === 0 ? 'Give a limit in the [limits] table above to solve for it.' :
    good ? '' : 'The scenario has problems; solve runs once they are mended.';
  $('#solve-range').hidden = $('#solve-what').value !== 'height';
  const u = form.doc.uncertainty;
  const varied = u && typeof u === 'object' ? uncertaintyRows(u).length : 0;
  $('#study-panel').hidden = false;
  $('#study-start').disabled = !good || varied === 0;
  $('#study-note').textContent = varied === 0 ? 'Add the uncertainty table above and a varied field to run a study.' :
    good ? '' : 'The scenario has problems; the study runs once they are mended.';
}

async function solveForm() {
  const form = current;
  const box = $('#solve-result');
  const params = { what: $('#solve-what').value, limit: $('#solve-limit').value };
  if (params.what === 'height')
    for (const k of ['from', 'to', 'step']) { const v = $('#solve-' + k).value.trim(); if (v !== '') params[k] = v; }
  $('#solve').disabled = true;
  box.textContent = 'Solving… (every height is a model run)';
  const r = await client.solve(form.text, params);
  $('#solve').disabled = false;
  box.textContent = '';
  if (r.status !== 200) {
    box.append(el('p', { class: 'status-failed', id: 'solve-error', text: r.data.error || ('refused: ' + r.status) }));
    for (const p of r.data.problems || []) box.append(el('p', { text: p }));
    return;
  }
  solveView(r.data, box);
}

let studyTimer = null;
async function startStudyForm() {
  const form = current;
  const box = $('#study-result');
  $('#study-start').disabled = true;
  box.textContent = 'Starting…';
  const r = await client.uncertainty(form.text, { samples: $('#study-samples').value.trim(), seed: $('#study-seed').value.trim() });
  box.textContent = '';
  if (r.status !== 202) {
    $('#study-start').disabled = false;
    box.append(el('p', { class: 'status-failed', id: 'study-error', text: r.data.error || ('refused: ' + r.status) }));
    for (const p of r.data.problems || []) box.append(el('p', { text: p }));
    return;
  }
  const id = r.data.id;
  studyView(r.data, box);
  clearTimeout(studyTimer);
  const poll = async () => {
    const p = await client.details(id);
    if (p.status === 200) {
      box.textContent = '';
      if (studyView(p.data, box)) { $('#study-start').disabled = false; return; }
    }
    studyTimer = setTimeout(poll, 300);
  };
  studyTimer = setTimeout(poll, 300);
}

function showStatus(form, text, ok) {
  if (form !== current) return;
  const s = $('#form-status');
  s.textContent = text;
  s.className = ok ? 'ok' : 'bad';
}

// ---- results

// Four significant digits, as the reports print them: 1690, 15.60,
// 0.02917, 23614 (no exponent for everyday sizes), 1.235e+13.
// A value exactly halfway goes to the even digit, as the reports print it
// (toFixed and toExponential go away from zero): 291700.5 -> 291700.
function halfEven(x, rounded, full, keep) {
  const rest = full.slice(keep).replace(/e.*$/, '');
  if (!/^50*$/.test(rest)) return rounded;
  const kept = full.slice(0, keep).replace(/\.$/, '');
  return Number(kept[kept.length - 1]) % 2 === 0 ? (x < 0 ? '-' : '') + kept + (/e.*$/.exec(full) || [''])[0] : rounded;
}
function fmt4(v) {
  if (v === undefined || v === null || v === '') return '';
  const x = Number(v);
  if (!Number.isFinite(x)) return String(v);
  const a = Math.abs(x);
  if (a === 0) return '0';
  if (a < 1e-3 || a >= 1e7) {
    // As printf's %.4g: 1.235e+13, 2.5e-05, 0.0001235 (an exponent of -4
    // is written out), no trailing zeros, at least two exponent digits.
    const t = halfEven(x, x.toExponential(3), a.toExponential(100), 5);
    const [m, e] = t.split('e');
    const exp = Number(e);
    if (exp >= -4 && exp < 0) {
      const sign = m[0] === '-' ? '-' : '';
      return (sign + '0.' + '0'.repeat(-exp - 1) + m.replace(/[-.]/g, '')).replace(/0+$/, '');
    }
    const digits = e.replace(/^[+-]/, '');
    return m.replace(/\.?0+$/, '') + 'e' + e[0] + (digits.length < 2 ? '0' : '') + digits;
  }
  const d = Math.max(0, 3 - Math.floor(Math.log10(a)));
  const full = a.toFixed(100);
  return halfEven(x, x.toFixed(d), full, full.indexOf('.') + 1 + d);
}
function withUnit(v, unit) { const t = fmt4(v); return t === '' ? '' : t + (unit ? ' ' + unit : ''); }
const classLetters = ['A', 'B', 'C', 'D', 'E', 'F'];
// Human names of fields and results, from the server's one table.
let names = { fields: {}, results: {} };
function fieldKey(path) { return path.replace(/\[\d*\]/g, ''); }
function fieldLabel(path) { const n = names.fields[fieldKey(path)]; return n ? n.name : ''; }
function procedureName(p) {
  if (p === undefined || p === null) return '';
  return names.results[p] || String(p).replace(/_/g, ' ');
}
// The meteorology of a maximum in words: class D, wind 4 m/s at 10 m, ...
function meteorology(q) {
  const parts = [];
  if (q.stability_class) parts.push('stability class ' + (classLetters[q.stability_class - 1] || q.stability_class));
  else if (q.stability) parts.push('stability ' + q.stability);
  if (q.wind_speed_10m_m_s) parts.push('wind ' + fmt4(q.wind_speed_10m_m_s) + ' m/s at 10 m');
  else if (q.wind_speed_m_s) parts.push('wind ' + fmt4(q.wind_speed_m_s) + ' m/s');
  if (q.wind_speed_stack_m_s) parts.push(fmt4(q.wind_speed_stack_m_s) + ' m/s at the stack');
  if (q.mixing_height_m) parts.push('mixing height ' + fmt4(q.mixing_height_m) + ' m');
  return parts.join(', ');
}
// The other values of a maximum in words.
function otherValues(q) {
  const parts = [];
  if (q.terrain_height_m) parts.push('terrain ' + fmt4(q.terrain_height_m) + ' m');
  if (q.plume_height_m) parts.push('plume height ' + fmt4(q.plume_height_m) + ' m');
  if (q.sigma_y_m) parts.push('\u03c3y ' + fmt4(q.sigma_y_m) + ' m');
  if (q.sigma_z_m) parts.push('\u03c3z ' + fmt4(q.sigma_z_m) + ' m');
  if (q.downwash && q.downwash !== 'NA') parts.push('downwash ' + q.downwash);
  if (q.cavity_length_m !== undefined) parts.push('cavity length ' + fmt4(q.cavity_length_m) + ' m');
  if (q.ppm !== undefined) parts.push(fmt4(q.ppm) + ' ppm');
  if (q.sampling_time_s !== undefined) parts.push('sampling ' + q.sampling_time_s + ' s' + (q.selected ? ' (selected)' : ''));
  if (q.touchdown_distance_m) parts.push('touchdown at ' + fmt4(q.touchdown_distance_m) + ' m');
  if (q.dense !== undefined) parts.push(q.dense ? 'dense gas' : 'not dense');
  if (q.note) parts.push(q.note);
  return parts.join('; ');
}
function table(id, head, rows) {
  // Each cell names its column, which a narrow window shows beside it.
  for (const row of rows) [...row.children].forEach((cell, i) => { if (head[i]) cell.setAttribute('data-label', head[i]); });
  return el('div', { class: 'scroll' }, el('table', { id, class: 'stack' },
    el('thead', {}, el('tr', {}, ...head.map((h) => el('th', { scope: 'col', text: h })))),
    el('tbody', {}, ...rows)));
}
function fileList(r, id) {
  // The report and the map files first: what a reader attaches.
  const first = ['report.pdf', 'report.html', 'zones.geojson', 'zones.kml', 'result.json', 'results.csv', 'summary.json', 'solve.csv'];
  const files = [...(r.files || [])].sort((a, b) => {
    const ia = first.indexOf(a), ib = first.indexOf(b);
    return (ia < 0 ? 99 : ia) - (ib < 0 ? 99 : ib) || (a < b ? -1 : 1);
  });
  const ul = el('ul', { class: 'files', id });
  for (const f of files) ul.append(el('li', {}, el('a', { href: client.fileUrl(r.id, f), download: f, text: f })));
  return ul;
}
function inlineSvg(text, id, label) {
  const box = el('div', { class: 'plot', id, role: 'img', 'aria-label': label });
  const svg = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
  if (svg && svg.tagName === 'svg') box.append(document.importNode(svg, true));
  return box;
}
function runHeader(r, container, what) {
  container.append(el('h3', { text: what + ' ' + r.id + ': ' + (r.title || r.model) }));
  container.append(el('p', {}, 'Status: ', el('span', { class: 'status-' + r.status, id: 'run-status', text: r.status })));
  if (r.status === 'failed' || r.status === 'interrupted') {
    container.append(el('p', { text: 'It stopped with these messages:' }));
    container.append(el('pre', { class: 'messages', id: 'run-messages', text: r.message || '(no message)' }));
  } else if (r.message && r.kind === 'run') {
    // A run that went well but whose record the server could not save.
    container.append(el('p', { class: 'bad', id: 'run-note', text: r.message }));
  }
}

function resultView(r, container) {
  container.textContent = '';
  container.hidden = false;
  if (r.kind === 'solve') return solveView(r, container);
  if (r.kind === 'uncertainty') return studyView(r, container);
  runHeader(r, container, 'Run');
  const result = r.result || {};
  const maxima = result.maxima || {};
  const c = result.controlling;
  if (c && c.procedure) {
    // As plumehost run and the report say it: PUFF's selected sampling
    // time first, the one-hour maximum beside it; when another procedure
    // than simple terrain controls, the simple-terrain maximum with its
    // meteorology too.
    const line = (id, lead, q, what, seconds) => {
      const met = meteorology(q);
      const parts = [];
      if (q.distance_m !== undefined) parts.push('at ' + withUnit(q.distance_m, 'm'));
      if (seconds) parts.push('averaging ' + (seconds >= 3600 ? seconds / 3600 + ' h' : seconds + ' s'));
      const where = parts.join(', ') + (met ? '; ' + met : '');
      return el('p', { id, class: 'headline' }, lead, el('strong', { text: withUnit(q.concentration_ug_m3, '\u00b5g/m\u00b3') }),
        (what ? ' \u2013 ' + what + (where ? ', ' : '') : ' ') + where);
    };
    const at = maxima[c.procedure] || {};
    const sel = c.selected_sampling_time;
    container.append(el('h3', { text: 'Controlling maximum' }));
    if (sel && sel !== c.procedure && maxima[sel]) {
      const q = maxima[sel];
      container.append(line('controlling', '', q, procedureName(sel) + ', the sampling time the scenario selects', q.sampling_time_s));
      container.append(line('controlling-hour', 'One-hour maximum: ', Object.assign({}, at, c),
        procedureName(c.procedure) + ', what a 1-hour limit is compared with', c.averaging_time_s));
    } else {
      container.append(line('controlling', '', Object.assign({}, at, c), procedureName(c.procedure), c.averaging_time_s));
      if (c.procedure !== 'simple_terrain' && maxima.simple_terrain)
        container.append(line('controlling-simple', 'Simple-terrain maximum: ', maxima.simple_terrain, ''));
    }
  }
  const warnings = result.warnings || [];
  if (warnings.length) {
    container.append(el('h3', { text: 'Warnings' }));
    const ul = el('ul', { id: 'run-warnings', class: 'warnings' });
    for (const w of warnings) ul.append(el('li', {}, el('strong', { text: w.field }), ' = ' + w.value + ': ' + w.message));
    container.append(ul);
  }
  if (result.averaging || result.limits) {
    const est = (result.averaging || {}).estimates || {};
    const lim = (result.limits || {}).periods || {};
    const unit = (result.limits || {}).unit || 'ug/m3';
    const rows = [];
    for (const p of ['1h', '3h', '8h', '24h', 'annual']) {
      const e = est[p], l = lim[p];
      if (!e && !l) continue;
      const verdict = l && l.pass !== undefined && l.pass !== null ? (l.pass ? 'PASS' : 'FAIL') : '';
      rows.push(el('tr', { id: 'permit-' + p },
        el('th', { scope: 'row', text: p }),
        el('td', { class: 'num', text: withUnit(e ? e.concentration_ug_m3 : (l || {}).estimate_ug_m3, '\u00b5g/m\u00b3') }),
        el('td', { text: procedureName(e ? e.procedure : (l || {}).procedure) }),
        el('td', { class: 'num', id: 'permit-' + p + '-limit', text: l ? withUnit(l.limit, unit === 'ug/m3' ? '\u00b5g/m\u00b3' : unit) : '' }),
        el('td', { id: 'permit-' + p + '-verdict', class: verdict === 'PASS' ? 'pass' : verdict === 'FAIL' ? 'fail' : '', text: verdict }),
        el('td', { class: 'num', id: 'permit-' + p + '-ratio', text: l ? fmt4(l.ratio) : '' }),
        el('td', { class: 'num', id: 'permit-' + p + '-allowable', text: l ? withUnit(l.allowable_emission_g_s, 'g/s') : '' })));
    }
    container.append(el('h3', { text: 'Averaging periods and limits' }));
    if (result.limits) container.append(el('p', { class: 'help', text: 'At the scenario\u2019s emission rate of ' +
      withUnit(result.limits.emission_rate_g_s, 'g/s') + '; the allowable emission is the rate at which the estimate equals the limit.' }));
    container.append(table('permit', ['Period', 'Estimate', 'Procedure', 'Limit', 'Result', 'Estimate / limit', 'Allowable emission'], rows));
  }
  const loc = result.levels_of_concern;
  if (loc && loc.levels) {
    const series = Object.keys((loc.levels[0] || {}).distances || {});
    const unit = loc.unit === 'ppm' ? 'ppm' : '\u00b5g/m\u00b3';
    const rows = loc.levels.map((l, i) => el('tr', { id: 'concern-' + (i + 1) },
      el('th', { scope: 'row', text: withUnit(l.level, unit) + (loc.unit === 'ppm' ? ' (' + withUnit(l.level_ug_m3, '\u00b5g/m\u00b3') + ')' : '') }),
      ...series.map((s) => {
        const d = l.distances[s];
        const text = !d.exceeded ? 'not exceeded' : d.beyond_last_distance ? 'beyond ' + withUnit(d.distance_m, 'm') + ' (the last distance computed)' : withUnit(d.distance_m, 'm');
        return el('td', { class: 'num', id: 'concern-' + (i + 1) + '-' + s, text });
      })));
    container.append(el('h3', { text: 'Levels of concern: exceeded out to' }));
    container.append(table('concern', ['Level'].concat(series.map(procedureName)), rows));
  }
  if (Object.keys(maxima).length) {
    container.append(el('h3', { text: 'Maxima' }));
    const rows = Object.entries(maxima).map(([proc, q]) => el('tr', { id: 'max-' + proc },
      el('th', { scope: 'row', text: procedureName(proc) }),
      el('td', { class: 'num', text: withUnit(q.concentration_ug_m3, '') }),
      el('td', { class: 'num', text: withUnit(q.distance_m, '') }),
      el('td', { text: meteorology(q) }),
      el('td', { text: otherValues(q) })));
    container.append(table('maxima', ['Procedure', 'Concentration (\u00b5g/m\u00b3)', 'Distance (m)', 'Meteorology', 'Other'], rows));
  }
  if (r.svg) {
    container.append(el('h3', { text: 'Concentration against distance' }));
    container.append(inlineSvg(r.svg, 'plot', 'plot of the concentration against distance'));
  }
  if (r.curve && r.curve.rows && r.curve.rows.length) {
    const body = el('tbody');
    for (const row of r.curve.rows) body.append(el('tr', {}, ...row.map((c) => el('td', { class: 'num', text: c }))));
    const head = el('tr', {}, ...r.curve.columns.map((c) => el('th', { scope: 'col', text: c })));
    container.append(el('details', { id: 'curve' },
      el('summary', { text: 'The curve as a table (' + r.curve.rows.length + ' points, every digit)' }),
      el('div', { class: 'scroll' }, el('table', {}, el('thead', {}, head), body))));
  }
  if (r.files && r.files.length) {
    container.append(el('h3', { text: 'Files' }));
    container.append(fileList(r, 'files'));
  }
}

function solveView(r, container) {
  runHeader(r, container, 'Solve');
  const s = r.solve || {};
  if (s.what) {
    const what = s.what === 'height' ? 'stack height' : 'emission rate';
    container.append(el('p', { class: 'headline', id: 'solve-answer' },
      el('strong', { text: s.answer || 'Nothing complies' }),
      s.answer ? ' \u2013 the ' + what + ' that keeps the ' + s.period + ' estimate within its limit of ' +
        withUnit(s.limit_ug_m3, '\u00b5g/m\u00b3') + (s.estimate_ug_m3 !== undefined ? ' (estimate there ' +
        withUnit(s.estimate_ug_m3, '\u00b5g/m\u00b3') + ', ' + procedureName(s.procedure) + ')' : '') : ': ' + (s.none || '')));
    if (s.what === 'height')
      container.append(el('p', { class: 'help', id: 'solve-search', text: s.evaluations + ' model runs over ' + Number(s.from_m).toFixed(1) + ' to ' +
        Number(s.to_m).toFixed(1) + ' m every ' + Number(s.step_m).toFixed(1) + ' m; ' + (s.crossings || []).length + ' change' +
        ((s.crossings || []).length === 1 ? '' : 's') + ' between complying and not, each refined to 0.1 m.' }));
  }
  if (r.svg) container.append(inlineSvg(r.svg, 'solve-plot', 'plot of the estimate against the stack height'));
  if (r.curve && r.curve.rows && r.curve.rows.length) {
    const rows = r.curve.rows.map((row) => el('tr', {}, ...row.map((c) => el('td', { class: 'num', text: c }))));
    container.append(el('details', { id: 'solve-table' }, el('summary', { text: 'Every height evaluated (' + rows.length + ')' }),
      table('solve-points', r.curve.columns, rows)));
  }
  if (r.files && r.files.length) container.append(el('h3', { text: 'Files' }), fileList(r, 'files'));
}

function studyView(r, container) {
  runHeader(r, container, 'Uncertainty study');
  const st = r.study || {};
  if (r.status === 'running' || st.total) {
    const bar = el('progress', { id: 'study-progress', max: String(Math.max(1, st.total || 1)), value: String(st.done || 0) });
    container.append(el('label', { for: 'study-progress' }, 'Samples done'), bar,
      el('p', { id: 'study-count', text: (st.done || 0) + ' of ' + (st.total || '?') + ' samples done' + (st.finished ? ' \u2013 finished' : '') }));
  }
  if (r.status === 'running') return false;
  const sum = r.summary || {};
  if (r.message) container.append(el('p', { id: 'study-finished', text: r.message }));
  if (sum.maxima) {
    const rows = Object.entries(sum.maxima).map(([k, m]) => el('tr', {},
      el('th', { scope: 'row', text: procedureName(k.split('.')[0]) }),
      ...['deterministic', 'mean', 'sd', 'p5', 'p50', 'p95'].map((x) => el('td', { class: 'num', text: fmt4(m[x]) })),
      el('td', { class: 'num', text: m.samples })));
    container.append(el('h3', { text: 'Summary of the maxima (\u00b5g/m\u00b3)' }),
      table('study-summary', ['Maximum', 'As written', 'Mean', 'SD', '5th pct', 'Median', '95th pct', 'Samples'], rows));
  }
  if (r.sensitivity && r.sensitivity.rows) {
    const rows = r.sensitivity.rows.map((row) => el('tr', {}, el('th', { scope: 'row', text: row[0] }),
      ...row.slice(1).map((c) => el('td', { class: 'num', text: fmt4(c) }))));
    container.append(el('h3', { text: 'Sensitivity: partial rank correlation of each input with each maximum' }),
      table('study-sensitivity', ['Input'].concat(r.sensitivity.columns.slice(1).map((c) => procedureName(c.split('.')[0]))), rows));
  }
  const plots = r.plots || {};
  if (plots['distribution.svg']) container.append(el('h3', { text: 'Distribution' }), inlineSvg(plots['distribution.svg'], 'study-distribution', 'distribution of the main maximum'));
  if (plots['tornado.svg']) container.append(el('h3', { text: 'Which input matters most' }), inlineSvg(plots['tornado.svg'], 'study-tornado', 'sensitivity of the main maximum to each input'));
  if (r.files && r.files.length) container.append(el('h3', { text: 'Files' }), fileList(r, 'files'));
  return true;
}

async function runForm() {
  const form = current;
  const button = $('#run');
  button.disabled = true;
  const box = $('#result');
  box.hidden = false;
  box.textContent = 'Running\u2026';
  const r = await client.run(form.text);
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
  const r = await client.open(text);
  if (r.status !== 200) { showStatus(current, 'The file cannot be opened: ' + r.data.error, false); return; }
  const form = await formOf(r.data.model);
  form.doc = r.data.doc;
  flattenUncertainty(form.doc);
  form.everything = true;
  form.shape = null;
  location.hash = '#' + r.data.model;
  await show(r.data.model);
  await check(form);
}

async function formOf(model) {
  if (!forms[model]) {
    const r = await client.template(model);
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
  if (s.finished) box.append(el('p', { id: 'sweep-finished', class: 'status-' + r.status +
    (s.failed ? ' status-partial' : ''), text: r.message || r.status }));
  if (s.failures.length) {
    box.append(el('h3', { text: 'Failed rows' }));
    const ul = el('ul', { id: 'sweep-failures', class: 'problems' });
    for (const f of s.failures) ul.append(el('li', { text: 'row ' + f.row + ' (' + f.id + ') ' + f.status + ': ' + f.message }));
    box.append(ul);
  }
  if (r.table && r.table.columns.length) box.append(sweepTable(r));
  if (r.files && r.files.length) box.append(el('h3', { text: 'Files' }), fileList(r, 'files'));
  return s.finished;
}

// The rows of a finished sweep, ranked: by the largest ratio of an
// estimate to its limit when the rows have limits, else by the
// controlling maximum; failures and warnings marked.
function sweepTable(r) {
  const cols = r.table.columns;
  const at = (name) => cols.indexOf(name);
  const ratioCols = cols.map((c, i) => [c, i]).filter(([c]) => /^limits\.[^.]+\.ratio$/.test(c));
  const passCols = cols.map((c, i) => [c, i]).filter(([c]) => /^limits\.[^.]+\.pass$/.test(c));
  const iCtl = at('controlling.concentration_ug_m3'), iProc = at('controlling.procedure'), iWarn = at('warnings');
  const byRatio = ratioCols.length > 0;
  const rows = r.table.rows.map((row) => {
    const ratios = ratioCols.map(([, i]) => Number(row[i])).filter((x) => row[0] !== '' && Number.isFinite(x));
    const key = byRatio ? (ratios.length ? Math.max(...ratios) : NaN) : Number(row[iCtl]);
    const fails = passCols.filter(([, i]) => row[i] === 'false').map(([c]) => c.split('.')[1]);
    const known = passCols.some(([, i]) => row[i] === 'true' || row[i] === 'false');
    return { row, key: row[iCtl] === '' || row[iCtl] === undefined ? NaN : key, fails, known,
      warned: iWarn >= 0 && row[iWarn] !== '' && row[iWarn] !== undefined };
  });
  rows.sort((a, b) => (Number.isNaN(b.key) ? -1 : Number.isNaN(a.key) ? 1 : b.key - a.key) || Number(a.row[0]) - Number(b.row[0]));
  const box = el('section', { id: 'sweep-results-table' });
  box.append(el('h3', { text: 'Rows ranked by ' + (byRatio ? 'the largest estimate / limit' : 'the controlling maximum') }));
  if (r.table.total > r.table.rows.length)
    box.append(el('p', { class: 'help', text: 'The first ' + r.table.rows.length + ' of ' + r.table.total + ' rows are ranked here; results.csv has them all.' }));
  const filter = el('select', { id: 'sweep-filter' });
  for (const [v, t] of [['all', 'every row'], ['ok', 'ok'], ['failed', 'failed'], ['invalid', 'invalid'], ['warned', 'with warnings'], ['fail', 'over a limit']])
    filter.append(el('option', { value: v, text: t }));
  const body = el('tbody');
  const head = ['Rank', 'Id', 'Status', byRatio ? 'Estimate / limit' : 'Maximum (µg/m³)', 'Limits',
    'Controlling maximum (µg/m³)', 'Procedure', 'Message or warnings'];
  const fill = () => {
    body.textContent = '';
    let rank = 0;
    for (const x of rows) {
      const st = x.row[2];
      const f = filter.value;
      if (f === 'warned' ? !x.warned : f === 'fail' ? x.fails.length === 0 : f !== 'all' && st !== f) continue;
      const mark = (st !== 'ok' ? '✖ ' : x.warned ? '⚠ ' : '');
      const tr = body.appendChild(el('tr', { id: 'sweep-row-' + x.row[0], class: st !== 'ok' ? 'row-bad' : x.warned ? 'row-warn' : '' },
        el('td', { class: 'num', text: Number.isNaN(x.key) ? '' : String(++rank) }),
        el('td', { text: x.row[1] }),
        el('td', { class: 'status-' + st, text: mark + st }),
        el('td', { class: 'num', text: Number.isNaN(x.key) ? '' : fmt4(x.key) }),
        el('td', { text: x.known ? (x.fails.length ? 'FAIL ' + x.fails.join(', ') : 'PASS') : '' }),
        el('td', { class: 'num', text: withUnit(x.row[iCtl], '') }),
        el('td', { text: procedureName(x.row[iProc]) }),
        el('td', { text: st !== 'ok' ? x.row[3] : iWarn >= 0 ? x.row[iWarn] : '' })));
      [...tr.children].forEach((cell, i) => cell.setAttribute('data-label', head[i]));
    }
  };
  filter.addEventListener('change', fill);
  fill();
  box.append(el('div', { class: 'actions' }, el('label', { for: 'sweep-filter', text: 'Show' }), filter,
    el('a', { href: client.fileUrl(r.id, 'results.csv'), download: 'results.csv', id: 'sweep-download', text: 'Download results.csv' })));
  box.append(table('sweep-table', head, []));
  box.querySelector('#sweep-table').append(body);
  box.querySelector('#sweep-table tbody').remove();
  box.querySelector('#sweep-table').append(body);
  return box;
}

async function startSweep() {
  const input = $('#inventory');
  const box = $('#sweep-state');
  if (!input.files.length) { box.textContent = 'Choose an inventory CSV first.'; return; }
  const r = await client.sweep(await input.files[0].text());
  if (r.status !== 202) {
    box.textContent = '';
    box.append(el('p', { class: 'status-failed', id: 'sweep-error', text: r.data.error || ('refused: ' + r.status) }));
    return;
  }
  const id = r.data.id;
  sweepView(r.data, box);
  clearTimeout(sweepTimer);
  const poll = async () => {
    const p = await client.details(id);
    if (p.status === 200 && sweepView(p.data, box)) return;
    sweepTimer = setTimeout(poll, 300);
  };
  sweepTimer = setTimeout(poll, 300);
}

async function showHistory() {
  const r = await client.runs();
  const body = $('#history tbody');
  body.textContent = '';
  for (const run of r.data.runs || []) {
    body.append(el('tr', {},
      el('td', { text: run.created }),
      el('td', { text: run.kind === 'run' ? run.model : run.kind + (run.model ? ' (' + run.model + ')' : '') }),
      el('td', { text: run.title }),
      el('td', { class: 'status-' + run.status + (run.kind === 'sweep' && / failed$/.test(run.message) ? ' status-partial' : ''),
        text: run.kind !== 'run' && run.status === 'ok' && run.message ? run.message : run.status }),
      el('td', {}, el('button', { type: 'button', onclick: () => showRun(run.id) }, 'Show ' + run.id))));
  }
}
async function showRun(id) {
  const r = await client.details(id);
  const box = $('#history-detail');
  if (r.status !== 200) { box.textContent = r.data.error; return; }
  if (r.data.kind === 'sweep') sweepView(r.data, box); else resultView(r.data, box);
  if (!box.querySelector('h3')) return;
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
      $('#solve-result').textContent = '';
      $('#study-result').textContent = '';
      if (form.result) render(form); else await check(form);
      $('#form-description').textContent = form.result ? form.result.description : '';
    }
  } else {
    current = null;
    if (page === 'history') await showHistory();
  }
}

async function loadNames() {
  const r = await client.names();
  if (r.status === 200) names = r.data;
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
$('#solve').addEventListener('click', solveForm);
$('#solve-what').addEventListener('change', () => { $('#solve-range').hidden = $('#solve-what').value !== 'height'; });
$('#study-start').addEventListener('click', startStudyForm);
loadNames().then(route);
