/*
 * Runs a web page's JavaScript in a Duktape heap of its own. A bootstrap written in JavaScript
 * builds the window, the document and the node wrappers, and reaches the document and the host
 * through a table of native functions, with nodes passed as integer ids. Whatever enters the
 * page's code, from script text to clicks and timers, goes through enter(), which makes the engine
 * current for the natives, sets the deadline and catches errors. The heap's allocator and the
 * natives both watch that deadline, and once the page's total budget is spent the engine stops for
 * good.
 */
#include "platform/ui/WebScript.h"

#include <duktape.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/sys/Log.h"
#include "platform/ui/WebDocument.h"
#include "platform/ui/WebScriptBudget.h"

namespace ui {

namespace {

// The window and document a page sees, written over the natives (the
// second argument). Answers the entry points the engine calls.
const char* const kWindowBootstrap = R"JS(
(function (global, native) {
  var cache = {}, listeners = {}, handlers = {}, compiled = {}, styles = {}, timers = {};
  var started = {}, nextTimer = 1, readyState = 'loading';
  function def(o, name, get, set) { Object.defineProperty(o, name, { get: get, set: set, configurable: true }); }
  function idOf(node) {
    if (!node || typeof node.__id !== 'number') { throw new TypeError('not a node'); }
    return node.__id;
  }
  function wrap(id) {
    if (id === undefined || id === null || id < 0) { return null; }
    var w = cache[id];
    if (w) { return w; }
    var kind = native.kind(id);
    w = Object.create(kind === 1 ? ElementProto : kind === 9 ? DocumentProto : TextProto);
    Object.defineProperty(w, '__id', { value: id });
    cache[id] = w;
    return w;
  }
  function wrapAll(ids) { var out = []; for (var i = 0; i < ids.length; i++) { out.push(wrap(ids[i])); } return out; }
  function elementsOf(ids) { return wrapAll(ids).filter(function (n) { return n.nodeType === 1; }); }

  // ---- events
  function Event(type, init) {
    this.type = String(type); this.bubbles = !!(init && init.bubbles); this.cancelable = !!(init && init.cancelable);
    this.defaultPrevented = false; this.target = null; this.currentTarget = null; this.timeStamp = Date.now();
    this._stop = false; this._stopNow = false;
  }
  Event.prototype.preventDefault = function () { if (this.cancelable) { this.defaultPrevented = true; } };
  Event.prototype.stopPropagation = function () { this._stop = true; };
  Event.prototype.stopImmediatePropagation = function () { this._stop = true; this._stopNow = true; };
  Event.prototype.initEvent = function (type, bubbles, cancelable) {
    this.type = String(type); this.bubbles = !!bubbles; this.cancelable = !!cancelable;
  };
  function CustomEvent(type, init) { Event.call(this, type, init); this.detail = init ? init.detail : null; }
  CustomEvent.prototype = Object.create(Event.prototype);
  global.Event = Event; global.CustomEvent = CustomEvent;

  function listen(key, type, fn) {
    if (typeof fn !== 'function' && !(fn && typeof fn.handleEvent === 'function')) { return; }
    var byType = listeners[key] || (listeners[key] = {});
    var list = byType[type] || (byType[type] = []);
    if (list.indexOf(fn) < 0) { list.push(fn); }
    if (type === 'click' && key !== 'window') { native.listen(key); }
  }
  function unlisten(key, type, fn) {
    var list = listeners[key] && listeners[key][type];
    if (list && list.indexOf(fn) >= 0) { list.splice(list.indexOf(fn), 1); }
  }
  function handlerFor(key, name) {
    var own = handlers[key] && handlers[key][name];
    if (typeof own === 'function') { return own; }
    if (key === 'window') { return null; }
    var code = native.getAttr(key, name);
    if (code === null) { return null; }
    var slot = key + ' ' + name;
    if (!compiled[slot] || compiled[slot].code !== code) {
      compiled[slot] = { code: code, fn: new Function('event', code) };
    }
    return compiled[slot].fn;
  }
  function invoke(key, ev) {
    var target = key === 'window' ? global : wrap(key);
    ev.currentTarget = target;
    var handler = handlerFor(key, 'on' + ev.type);
    if (handler) {
      try { if (handler.call(target, ev) === false) { ev.preventDefault(); } }
      catch (e) { native.log('Uncaught ' + e); }
    }
    var list = ((listeners[key] && listeners[key][ev.type]) || []).slice();
    for (var i = 0; i < list.length && !ev._stopNow; i++) {
      try {
        if (typeof list[i] === 'function') { list[i].call(target, ev); } else { list[i].handleEvent(ev); }
      } catch (e) { native.log('Uncaught ' + e); }
    }
  }
  function dispatch(key, ev) {
    if (!ev || typeof ev.type !== 'string') { throw new TypeError('not an event'); }
    ev.target = key === 'window' ? global : wrap(key);
    ev.defaultPrevented = false; ev._stop = false; ev._stopNow = false;
    invoke(key, ev);
    if (key !== 'window' && ev.bubbles) {
      for (var p = native.parent(key); p >= 0 && !ev._stop; p = native.parent(p)) { invoke(p, ev); }
      if (!ev._stop && native.connected(key)) { invoke('window', ev); }
    }
    return !ev.defaultPrevented;
  }
  function handlerProperty(proto, name, key) {
    def(proto, name, function () { var k = key(this); return (handlers[k] && handlers[k][name]) || null; },
        function (fn) {
          var k = key(this);
          (handlers[k] || (handlers[k] = {}))[name] = typeof fn === 'function' ? fn : null;
          if (name === 'onclick' && k !== 'window') { native.listen(k); }
        });
  }

  // ---- nodes
  var NodeProto = {};
  def(NodeProto, 'nodeType', function () { return native.kind(this.__id); });
  def(NodeProto, 'nodeName', function () {
    var n = native.name(this.__id); return native.kind(this.__id) === 1 ? n.toUpperCase() : n;
  });
  def(NodeProto, 'parentNode', function () { return wrap(native.parent(this.__id)); });
  def(NodeProto, 'parentElement', function () {
    var p = wrap(native.parent(this.__id)); return p && p.nodeType === 1 ? p : null;
  });
  def(NodeProto, 'childNodes', function () { return wrapAll(native.children(this.__id)); });
  def(NodeProto, 'firstChild', function () { var c = native.children(this.__id); return c.length ? wrap(c[0]) : null; });
  def(NodeProto, 'lastChild', function () {
    var c = native.children(this.__id); return c.length ? wrap(c[c.length - 1]) : null;
  });
  def(NodeProto, 'nextSibling', function () { return wrap(native.sibling(this.__id, 1)); });
  def(NodeProto, 'previousSibling', function () { return wrap(native.sibling(this.__id, -1)); });
  def(NodeProto, 'ownerDocument', function () { return global.document; });
  def(NodeProto, 'isConnected', function () { return native.connected(this.__id); });
  def(NodeProto, 'textContent', function () { return native.text(this.__id); },
      function (v) { native.setText(this.__id, v === null || v === undefined ? '' : String(v)); });
  function startScripts(id) {
    if (!native.connected(id)) { return; }
    var found = native.name(id) === 'script' ? [id] : native.select(id, 'script');
    for (var i = 0; i < found.length; i++) {
      var s = found[i];
      if (started[s]) { continue; }
      started[s] = true;
      var src = native.getAttr(s, 'src');
      if (src !== null && src !== '') { native.loadScript(s, src); }
      else { runScriptText(native.text(s)); }
    }
  }
  function runScriptText(code) {
    try { (0, eval)(code); } catch (e) { native.log('Uncaught ' + e); }
  }
  function insert(parent, child, ref) {
    if (!native.insert(idOf(parent), idOf(child), ref ? idOf(ref) : -1)) {
      throw new Error('HierarchyRequestError: the node cannot go there');
    }
    startScripts(child.__id);
    return child;
  }
  NodeProto.appendChild = function (c) { return insert(this, c, null); };
  NodeProto.insertBefore = function (c, ref) { return insert(this, c, ref); };
  NodeProto.removeChild = function (c) {
    if (native.parent(idOf(c)) !== this.__id) { throw new Error('NotFoundError: not a child'); }
    native.detach(c.__id); return c;
  };
  NodeProto.replaceChild = function (n, old) { insert(this, n, old); return this.removeChild(old); };
  NodeProto.contains = function (o) {
    for (var id = o ? idOf(o) : -1; id >= 0; id = native.parent(id)) { if (id === this.__id) { return true; } }
    return false;
  };
  NodeProto.hasChildNodes = function () { return native.children(this.__id).length > 0; };
  NodeProto.addEventListener = function (type, fn) { listen(this.__id, String(type), fn); };
  NodeProto.removeEventListener = function (type, fn) { unlisten(this.__id, String(type), fn); };
  NodeProto.dispatchEvent = function (ev) { return dispatch(this.__id, ev); };
  NodeProto.getElementsByTagName = function (t) { return wrapAll(native.byTag(this.__id, String(t).toLowerCase())); };
  NodeProto.getElementsByClassName = function (c) {
    var sel = String(c).split(/\s+/).filter(function (x) { return x; }).map(function (x) { return '.' + x; }).join('');
    return sel ? wrapAll(native.select(this.__id, sel)) : [];
  };
  NodeProto.querySelectorAll = function (s) { return wrapAll(native.select(this.__id, String(s))); };
  NodeProto.querySelector = function (s) { var all = native.select(this.__id, String(s)); return all.length ? wrap(all[0]) : null; };

  var TextProto = Object.create(NodeProto);
  def(TextProto, 'data', function () { return native.text(this.__id); }, function (v) { native.setText(this.__id, String(v)); });
  def(TextProto, 'nodeValue', function () { return native.text(this.__id); }, function (v) { native.setText(this.__id, String(v)); });

  function kebab(name) { return String(name).replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); }); }
  function styleOf(id) {
    if (styles[id]) { return styles[id]; }
    var methods = {
      setProperty: function (p, v) { native.setStyle(id, String(p), v === null || v === undefined ? '' : String(v)); },
      getPropertyValue: function (p) { return native.getStyle(id, String(p)); },
      removeProperty: function (p) { var old = native.getStyle(id, String(p)); native.setStyle(id, String(p), ''); return old; }
    };
    styles[id] = new Proxy({}, {
      get: function (t, name) {
        if (typeof name !== 'string') { return undefined; }
        if (methods.hasOwnProperty(name)) { return methods[name]; }
        if (name === 'cssText') { var s = native.getAttr(id, 'style'); return s === null ? '' : s; }
        return native.getStyle(id, kebab(name));
      },
      set: function (t, name, v) {
        if (name === 'cssText') { native.setAttr(id, 'style', String(v)); }
        else { native.setStyle(id, kebab(name), v === null || v === undefined ? '' : String(v)); }
        return true;
      }
    });
    return styles[id];
  }

  var ElementProto = Object.create(NodeProto);
  def(ElementProto, 'tagName', function () { return native.name(this.__id).toUpperCase(); });
  def(ElementProto, 'localName', function () { return native.name(this.__id); });
  function reflect(prop, attr) {
    def(ElementProto, prop, function () { var v = native.getAttr(this.__id, attr); return v === null ? '' : v; },
        function (v) { native.setAttr(this.__id, attr, String(v)); });
  }
  reflect('id', 'id'); reflect('className', 'class'); reflect('name', 'name'); reflect('title', 'title');
  reflect('alt', 'alt'); reflect('placeholder', 'placeholder'); reflect('action', 'action'); reflect('rel', 'rel');
  def(ElementProto, 'type', function () {
    var v = native.getAttr(this.__id, 'type');
    return v !== null ? v.toLowerCase() : native.name(this.__id) === 'input' ? 'text' : '';
  }, function (v) { native.setAttr(this.__id, 'type', String(v)); });
  def(ElementProto, 'method', function () {
    var v = native.getAttr(this.__id, 'method'); return v ? v.toLowerCase() : 'get';
  }, function (v) { native.setAttr(this.__id, 'method', String(v)); });
  def(ElementProto, 'href', function () {
    var v = native.getAttr(this.__id, 'href'); return v === null ? '' : native.resolve(v);
  }, function (v) { native.setAttr(this.__id, 'href', String(v)); });
  def(ElementProto, 'src', function () {
    var v = native.getAttr(this.__id, 'src'); return v === null || v === '' ? '' : native.resolve(v);
  }, function (v) {
    native.setAttr(this.__id, 'src', String(v));
    if (native.name(this.__id) === 'iframe' && String(v)) { native.navigate(String(v), true); }
  });
  def(ElementProto, 'value', function () { return native.value(this.__id); },
      function (v) { native.setValue(this.__id, v === null || v === undefined ? '' : String(v)); });
  def(ElementProto, 'checked', function () { return native.checked(this.__id); },
      function (v) { native.setChecked(this.__id, !!v); });
  def(ElementProto, 'selected', function () { return native.checked(this.__id); },
      function (v) { native.setChecked(this.__id, !!v); });
  def(ElementProto, 'disabled', function () { return native.getAttr(this.__id, 'disabled') !== null; },
      function (v) { if (v) { native.setAttr(this.__id, 'disabled', ''); } else { native.removeAttr(this.__id, 'disabled'); } });
  def(ElementProto, 'innerHTML', function () { return native.html(this.__id); },
      function (v) { native.setHtml(this.__id, v === null || v === undefined ? '' : String(v)); });
  def(ElementProto, 'innerText', function () { return native.text(this.__id); },
      function (v) { native.setText(this.__id, v === null || v === undefined ? '' : String(v)); });
  def(ElementProto, 'outerHTML', function () { return native.outer(this.__id); });
  def(ElementProto, 'style', function () { return styleOf(this.__id); },
      function (v) { native.setAttr(this.__id, 'style', String(v)); });
  def(ElementProto, 'children', function () { return elementsOf(native.children(this.__id)); });
  def(ElementProto, 'childElementCount', function () { return elementsOf(native.children(this.__id)).length; });
  def(ElementProto, 'firstElementChild', function () { return elementsOf(native.children(this.__id))[0] || null; });
  def(ElementProto, 'lastElementChild', function () { var c = elementsOf(native.children(this.__id)); return c[c.length - 1] || null; });
  def(ElementProto, 'nextElementSibling', function () {
    for (var n = this.nextSibling; n; n = n.nextSibling) { if (n.nodeType === 1) { return n; } } return null;
  });
  def(ElementProto, 'previousElementSibling', function () {
    for (var n = this.previousSibling; n; n = n.previousSibling) { if (n.nodeType === 1) { return n; } } return null;
  });
  def(ElementProto, 'form', function () { return this.closest('form'); });
  def(ElementProto, 'options', function () { return this.getElementsByTagName('option'); });
  def(ElementProto, 'classList', function () {
    var el = this;
    function list() { return (el.getAttribute('class') || '').split(/\s+/).filter(function (c) { return c; }); }
    function set(l) { el.setAttribute('class', l.join(' ')); }
    var api = {
      add: function () { var l = list(); for (var i = 0; i < arguments.length; i++) { if (l.indexOf(String(arguments[i])) < 0) { l.push(String(arguments[i])); } } set(l); },
      remove: function () { var l = list(); for (var i = 0; i < arguments.length; i++) { var at = l.indexOf(String(arguments[i])); if (at >= 0) { l.splice(at, 1); } } set(l); },
      contains: function (c) { return list().indexOf(String(c)) >= 0; },
      toggle: function (c) { if (api.contains(c)) { api.remove(c); return false; } api.add(c); return true; }
    };
    def(api, 'length', function () { return list().length; });
    return api;
  });
  ElementProto.getAttribute = function (n) { return native.getAttr(this.__id, String(n).toLowerCase()); };
  ElementProto.setAttribute = function (n, v) {
    native.setAttr(this.__id, String(n).toLowerCase(), String(v));
    if (String(n).toLowerCase() === 'src' && native.name(this.__id) === 'iframe') { native.navigate(String(v), true); }
  };
  ElementProto.removeAttribute = function (n) { native.removeAttr(this.__id, String(n).toLowerCase()); };
  ElementProto.hasAttribute = function (n) { return native.getAttr(this.__id, String(n).toLowerCase()) !== null; };
  ElementProto.matches = function (s) { return native.matches(this.__id, String(s)); };
  ElementProto.closest = function (s) {
    for (var id = this.__id; id >= 0; id = native.parent(id)) {
      if (native.kind(id) === 1 && native.matches(id, String(s))) { return wrap(id); }
    }
    return null;
  };
  ElementProto.remove = function () { native.detach(this.__id); };
  ElementProto.click = function () {
    if (dispatch(this.__id, new Event('click', { bubbles: true, cancelable: true }))) { native.activate(this.__id); }
  };
  ElementProto.submit = function () { native.submit(this.__id); };
  ElementProto.focus = function () {}; ElementProto.blur = function () {};
  ElementProto.getBoundingClientRect = function () { return { left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0 }; };
  ['onclick', 'onsubmit', 'oninput', 'onchange', 'onload', 'onerror'].forEach(function (name) {
    handlerProperty(ElementProto, name, function (el) { return el.__id; });
  });

  var DocumentProto = Object.create(NodeProto);
  def(DocumentProto, 'documentElement', function () { return wrap(native.special('html')); });
  def(DocumentProto, 'head', function () { return wrap(native.special('head')); });
  def(DocumentProto, 'body', function () { return wrap(native.special('body')); });
  def(DocumentProto, 'title', function () { return native.title(); }, function (v) { native.setTitle(String(v)); });
  def(DocumentProto, 'readyState', function () { return readyState; });
  def(DocumentProto, 'location', function () { return location; }, function (v) { native.navigate(String(v), false); });
  def(DocumentProto, 'defaultView', function () { return global; });
  def(DocumentProto, 'cookie', function () { return ''; }, function () {});
  def(DocumentProto, 'forms', function () { return this.getElementsByTagName('form'); });
  def(DocumentProto, 'images', function () { return this.getElementsByTagName('img'); });
  def(DocumentProto, 'links', function () { return this.querySelectorAll('a[href]'); });
  DocumentProto.getElementById = function (id) { return wrap(native.byId(String(id))); };
  DocumentProto.createElement = function (tag) { return wrap(native.create(String(tag).toLowerCase())); };
  DocumentProto.createTextNode = function (text) { return wrap(native.createText(String(text))); };
  DocumentProto.createEvent = function () { return new Event(''); };
  DocumentProto.write = function () { native.write(Array.prototype.join.call(arguments, '')); };
  DocumentProto.writeln = function () { native.write(Array.prototype.join.call(arguments, '') + '\n'); };

  // ---- window
  var location = {};
  def(location, 'href', function () { return native.url(); }, function (v) { native.navigate(String(v), false); });
  location.assign = function (v) { native.navigate(String(v), false); };
  location.replace = location.assign;
  location.reload = function () { native.historyGo(0); };
  location.toString = function () { return native.url(); };
  var urlParts = /^([a-zA-Z][a-zA-Z0-9+.\-]*:)(\/\/([^\/?#:]*)(:[0-9]*)?)?([^?#]*)(\?[^#]*)?(#.*)?$/;
  [['protocol', 1], ['hostname', 3], ['pathname', 5], ['search', 6], ['hash', 7]].forEach(function (p) {
    def(location, p[0], function () { var m = urlParts.exec(native.url()); return (m && m[p[1]]) || ''; });
  });
  def(location, 'port', function () { var m = urlParts.exec(native.url()); return m && m[4] ? m[4].substring(1) : ''; });
  def(location, 'host', function () { var m = urlParts.exec(native.url()); return m ? (m[3] || '') + (m[4] || '') : ''; });
  def(location, 'origin', function () { var m = urlParts.exec(native.url()); return m ? m[1] + '//' + (m[3] || '') + (m[4] || '') : ''; });

  function Storage() {
    var data = {};
    this.getItem = function (k) { k = String(k); return Object.prototype.hasOwnProperty.call(data, k) ? data[k] : null; };
    this.setItem = function (k, v) { data[String(k)] = String(v); };
    this.removeItem = function (k) { delete data[String(k)]; };
    this.clear = function () { data = {}; };
    this.key = function (i) { return Object.keys(data)[i] || null; };
    def(this, 'length', function () { return Object.keys(data).length; });
  }

  function addTimer(fn, ms, args, repeat) {
    if (typeof fn !== 'function') { var code = String(fn); fn = function () { (0, eval)(code); }; }
    var id = nextTimer++;
    if (!native.schedule(id, Number(ms), repeat)) { return 0; }
    timers[id] = { fn: fn, args: args };
    return id;
  }
  function clearTimer(id) { id = Number(id); if (timers[id]) { delete timers[id]; native.cancelTimer(id); } }

  global.window = global; global.self = global; global.top = global; global.parent = global;
  global.document = wrap(0);
  def(global, 'location', function () { return location; }, function (v) { native.navigate(String(v), false); });
  global.history = {
    back: function () { native.historyGo(-1); }, forward: function () { native.historyGo(1); },
    go: function (n) { native.historyGo(Number(n) || 0); },
    pushState: function () {}, replaceState: function () {}, state: null
  };
  def(global.history, 'length', function () { return native.historyLength(); });
  global.navigator = { userAgent: native.userAgent(), platform: 'Linux', language: 'zh-CN', onLine: true,
                       cookieEnabled: false };
  global.screen = {};
  def(global.screen, 'width', function () { return native.viewport()[0]; });
  def(global.screen, 'height', function () { return native.viewport()[1]; });
  def(global, 'innerWidth', function () { return native.viewport()[0]; });
  def(global, 'innerHeight', function () { return native.viewport()[1]; });
  global.devicePixelRatio = 1;
  function log() { native.log(Array.prototype.map.call(arguments, String).join(' ')); }
  global.console = { log: log, info: log, warn: log, error: log, debug: log };
  global.alert = function (m) { native.log('alert: ' + m); };
  global.confirm = function (m) { native.log('confirm: ' + m); return false; };
  global.prompt = function (m) { native.log('prompt: ' + m); return null; };
  global.localStorage = new Storage(); global.sessionStorage = new Storage();
  global.setTimeout = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), false); };
  global.setInterval = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), true); };
  global.clearTimeout = clearTimer; global.clearInterval = clearTimer;
  global.requestAnimationFrame = function (fn) { return addTimer(fn, 16, [Date.now()], false); };
  global.cancelAnimationFrame = clearTimer;
  global.getComputedStyle = function (el) { return el.style; };
  global.addEventListener = function (type, fn) { listen('window', String(type), fn); };
  global.removeEventListener = function (type, fn) { unlisten('window', String(type), fn); };
  global.dispatchEvent = function (ev) { return dispatch('window', ev); };
  ['onload', 'onerror'].forEach(function (name) { handlerProperty(global, name, function () { return 'window'; }); });

  return {
    fire: function (id, repeat) {
      var t = timers[id];
      if (!repeat) { delete timers[id]; }
      if (t) { t.fn.apply(global, t.args); }
    },
    click: function (id) { return dispatch(id, new Event('click', { bubbles: true, cancelable: true })); },
    input: function (id) { dispatch(id, new Event('input', { bubbles: true })); dispatch(id, new Event('change', { bubbles: true })); },
    submitting: function (id) { return dispatch(id, new Event('submit', { bubbles: true, cancelable: true })); },
    parsed: function () {
      readyState = 'interactive';
      dispatch(0, new Event('DOMContentLoaded', { bubbles: true }));
    },
    loaded: function () {
      readyState = 'complete';
      var ev = new Event('load');
      invoke('window', ev);
      var body = native.special('body');
      if (body >= 0 && !(handlers.window && handlers.window.onload)) {
        var onload = handlerFor(body, 'onload');
        if (onload) { try { onload.call(global, ev); } catch (e) { native.log('Uncaught ' + e); } }
      }
    },
    inserted: function (id, code) { started[id] = true; runScriptText(code); },
    started: function (id) { started[id] = true; }
  };
})
)JS";

// The natives are plain functions with no engine argument, so they find their engine here. enter()
// sets it and puts the former value back on the way out, which lets one engine's entry run inside
// another's on the same thread. Outside an entry it is null.
thread_local WebScriptEngine* tCurrentEngine = nullptr;

// Each block starts with a header that holds its size, since release() and resize() are not told
// the old one. The header is as long as the strictest alignment, so the pointer handed to the
// engine stays as well aligned as malloc's own. Where that is 16, a request for 100 bytes takes
// 116 from malloc and counts as 100.
constexpr std::size_t kAllocationHeader = alignof(std::max_align_t);
// While a deadline is set the allocator reads the processor clock every so
// many allocations, and at every large one.
constexpr unsigned kAllocationsBetweenClockReads = 256;
// A block this big takes time to fill or copy by itself: a script that keeps doubling a string
// would do a great deal of work in far fewer allocations than the counter waits for.
constexpr std::size_t kLargeAllocation = 64u << 10;
// The document's natives read it every so many calls.
constexpr unsigned kNativeCallsBetweenClockReads = 32;

}  // namespace

// The interpreter's heap and its accounts. The time budget comes first:
// the time-out check reads it from the heap's user data.
struct WebScriptEngine::Heap {
    // The deadline in nanoseconds, then whether it was found to have passed. A deadline of 0 means
    // no time limit, as during the bootstrap and between entries.
    SunfallScriptBudget budget{0, 0};
    // Bytes handed to the engine, headers left out. It stays at or below limit, so limit - used in
    // the checks below cannot wrap around.
    std::size_t used = 0;
    std::size_t limit = 0;
    // Counts down to the next clock read. It is not reset when a new entry begins, so many short
    // entries together still reach a read.
    unsigned untilClockRead = kAllocationsBetweenClockReads;
    // Separate from the allocation counter: a native that allocates little would otherwise depend
    // on how much the script allocates between its calls.
    unsigned callsUntilClockRead = kNativeCallsBetweenClockReads;
    duk_context* ctx = nullptr;
    // Timers waiting: delay and whether they repeat.
    struct Timer {
        // The delay after schedule() has bounded it. fireTimer() gives the same value to the host
        // for the next round of a repeating timer.
        double delay;
        bool repeat;
    };
    // Keyed by the id the bootstrap chose. The functions to call stay on the script's side; an
    // entry here means the timer may still fire, and fireTimer() ignores ids without one.
    std::map<int, Timer> timers;

    // Past the deadline nothing more is allocated: an operation that builds
    // a value fails there, and the engine ends the script.
    bool outOfTime(std::size_t size) {
        // The cheap answers come first: no deadline, then a deadline already known to have passed,
        // then the countdown. From a full counter, 255 small allocations go by without a clock
        // read and the 256th makes one.
        if (budget.deadlineNanos <= 0) return false;
        if (budget.expired) return true;
        // The decrement stands first in the condition, so large allocations count too. A large one
        // goes on to the clock whatever the counter says, and the counter then starts afresh.
        if (--untilClockRead > 0 && size < kLargeAllocation) return false;
        untilClockRead = kAllocationsBetweenClockReads;
        return sunfall_duk_exec_timeout(&budget) != 0;
    }
    // The same for the document's natives, whose walks the engine cannot see.
    bool nativeOutOfTime() {
        // The same order of checks as outOfTime(), without a size: from a full counter the 32nd
        // call reads the clock. docWithin() turns a yes into an error in the script.
        if (budget.deadlineNanos <= 0) return false;
        if (budget.expired) return true;
        if (--callsUntilClockRead > 0) return false;
        callsUntilClockRead = kNativeCallsBetweenClockReads;
        return sunfall_duk_exec_timeout(&budget) != 0;
    }

    // Refuses by returning null, whether for memory or for time. Duktape answers a null by
    // collecting garbage and trying again, and raises an error in the script if that does not
    // help.
    static void* alloc(void* udata, duk_size_t size) {
        auto* h = static_cast<Heap*>(udata);
        // Compared with what is left rather than by adding size to used, as that sum could
        // overflow. With a limit of 1000 and 950 used, a request for 60 is refused because 60 >
        // 50.
        if (size > h->limit - h->used || h->outOfTime(size)) return nullptr;
        auto* p = static_cast<unsigned char*>(std::malloc(size + kAllocationHeader));
        if (!p) return nullptr;
        // Copied as bytes, so the header needs no typed object at that address. It holds the size
        // asked for, without the header, and the accounts in release() and resize() rely on
        // exactly that number.
        std::memcpy(p, &size, sizeof size);
        h->used += size;
        return p + kAllocationHeader;
    }
    // Takes null as free() does. The engine's pointer lies one header past the start of the block,
    // so it steps back before reading the size and freeing; freeing the pointer as given would
    // hand free() an address malloc did not return.
    static void release(void* udata, void* ptr) {
        if (!ptr) return;
        auto* h = static_cast<Heap*>(udata);
        auto* base = static_cast<unsigned char*>(ptr) - kAllocationHeader;
        duk_size_t old;
        std::memcpy(&old, base, sizeof old);
        h->used -= old;
        std::free(base);
    }
    // Follows realloc's contract: a null pointer allocates, a size of 0 frees and returns null. A
    // refusal returns null with the old block and the accounts untouched, since the engine goes on
    // using the old block then.
    static void* resize(void* udata, void* ptr, duk_size_t size) {
        if (!ptr) return alloc(udata, size);
        if (size == 0) {
            release(udata, ptr);
            return nullptr;
        }
        auto* h = static_cast<Heap*>(udata);
        auto* base = static_cast<unsigned char*>(ptr) - kAllocationHeader;
        duk_size_t old;
        std::memcpy(&old, base, sizeof old);
        // Just growth is checked, so giving memory back works even with a full heap or past the
        // deadline. The limit is held against the difference: with 950 of 1000 used, going from
        // 100 to 160 bytes needs 60 and is refused. The clock check gets the full new size,
        // because the whole block may have to be copied.
        if (size > old && (size - old > h->limit - h->used || h->outOfTime(size))) return nullptr;
        auto* moved = static_cast<unsigned char*>(std::realloc(base, size + kAllocationHeader));
        if (!moved) return nullptr;
        std::memcpy(moved, &size, sizeof size);
        // The old size comes off before the new one goes on, so the sum stays in range: 950 used
        // with a block going from 100 to 120 gives 970.
        h->used = h->used - old + size;
        return moved + kAllocationHeader;
    }
    // Duktape calls this for errors that no protected call catches, and it must not return, as the
    // heap cannot be used afterwards. Errors in the page's code are caught by the protected call
    // in enter() instead.
    static void fatal(void*, const char* message) {
        sys::logError("web view: script engine failure: %s", message ? message : "");
        std::abort();
    }
};

// An entry into the page's code: code to evaluate, or an entry point of
// the bootstrap with arguments.
struct WebScriptEngine::Call {
    // The text to evaluate when entry is null. Here and in text below just a view is kept, so the
    // characters must outlive enter(); that holds because enter() returns after the code has run.
    std::string_view code;
    // The name of a property of the object the bootstrap returned, such as "click" or "fire". When
    // it is set, code is not looked at.
    const char* entry = nullptr;
    // Integer arguments, pushed in order and before text. The array has room for two, so argCount
    // must not exceed 2.
    int args[2] = {0, 0};
    int argCount = 0;
    std::string_view text;  // a last, string argument of an entry point
    // Told apart from an empty text: an inserted script with no code still passes "" as its
    // argument.
    bool hasText = false;
    // The bootstrap: its result (an object) becomes the entry points.
    bool bootstrap = false;

    // Has the shape duk_safe_call wants; udata is the Call itself.
    static duk_ret_t run(duk_context* ctx, void* udata);
};

// The functions the bootstrap calls. Each checks its arguments; a node
// that does not exist is a TypeError in the page.
struct WebScriptNatives {
    // Valid just while an enter() is on the stack, because it dereferences tCurrentEngine. The
    // natives are called from running scripts, so this holds for them.
    static WebScriptEngine& engine() { return *tCurrentEngine; }
    static WebDocument& doc() { return engine().document_; }
    static WebScriptHost& host() { return engine().host_; }
    // Tells the host that the document is different now. It is separate from the document's own
    // changed(), which setChecked() and listen() call because they write a node's fields directly.
    static void changed() { host().scriptDocumentChanged(); }

    // Every call about the document first makes sure the script still has
    // time: a walk over a large document is long, and the engine asks only
    // between its own steps.
    static WebDocument& docWithin(duk_context* c) {
        // Duktape's error functions do not return: they unwind to the nearest handler, in the
        // script or in enter(). The code after such a call can therefore count on the check having
        // passed.
        if (engine().heap_->nativeOutOfTime()) (void)duk_range_error(c, "execution timeout");
        return doc();
    }
    // Handed to the document's long operations, matching selectors and reading markup, so that
    // they can watch the time inside a single call. It is 0 when the entry is not timed.
    static std::int64_t deadline() { return engine().heap_->budget.deadlineNanos; }
    // Turns an id from the script into its node. An argument that is not a number raises a
    // TypeError just like an unknown id, so the dereference at the end is reached with a real
    // node. Natives that take a node get the time check of docWithin() from here.
    static WebNode& nodeArg(duk_context* c, duk_idx_t i) {
        WebNode* n = docWithin(c).node(duk_require_int(c, i));
        if (!n) (void)duk_type_error(c, "no such node");
        return *n;
    }
    // A change the document's bounds refused: an error in the script, and
    // logged once for the page.
    static void refused(duk_context* c) {
        WebScriptEngine& e = engine();
        // std::exchange sets the flag and gives its former value, so the first refusal logs and
        // later ones just raise the error. A script that goes on trying in a loop cannot flood the
        // log.
        if (!std::exchange(e.documentFull_, true))
            sys::logWarn("web view: the page's document is full (%zu nodes, %zu MB of text, %zu attributes an "
                         "element at most); a script's change was refused: %s",
                         WebDocument::kMaxNodes, WebDocument::kMaxTextBytes >> 20, WebDocument::kMaxAttributes,
                         e.host_.scriptPageURL().c_str());
        (void)duk_range_error(c, "the document is full");
    }
    // Passes on the document's yes or no. On a refusal the error leaves the native at once, so a
    // changed() written after this call runs when the change was really made.
    static void within(duk_context* c, bool changed) {
        if (!changed) refused(c);
    }
    // Converts the value on the stack to a string in place, the way String(v) would, so numbers
    // and null are accepted. The length is taken along, so text with zero characters inside comes
    // through whole.
    static std::string stringArg(duk_context* c, duk_idx_t i) {
        duk_size_t len = 0;
        const char* s = duk_to_lstring(c, i, &len);
        return std::string(s, len);
    }
    static void pushString(duk_context* c, const std::string& s) { duk_push_lstring(c, s.data(), s.size()); }
    // Gives an array of ids in the order of the nodes, and an empty array for no nodes. The
    // bootstrap's wrapAll() turns it into node objects, reusing the wrapper already made for an id
    // so that the same node compares equal in the page.
    static void pushIds(duk_context* c, const std::vector<WebNode*>& nodes) {
        const duk_idx_t arr = duk_push_array(c);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            duk_push_int(c, nodes[i]->id);
            duk_put_prop_index(c, arr, duk_uarridx_t(i));
        }
    }

    // The numbers of the DOM's nodeType: 1 element, 3 text, 8 comment, 9 document. The bootstrap's
    // wrap() picks the prototype by them: 1 and 9 have their own, and anything else, comments
    // included, gets the text prototype.
    static duk_ret_t kind(duk_context* c) {
        const WebNode& n = nodeArg(c, 0);
        duk_push_int(c, n.kind == WebNode::Kind::Element ? 1
                        : n.kind == WebNode::Kind::Text  ? 3
                        : n.kind == WebNode::Kind::Comment ? 8
                                                           : 9);
        return 1;
    }
    // Elements give their name as the document holds it; the bootstrap upper-cases it for nodeName
    // and tagName. The other kinds have the DOM's fixed names.
    static duk_ret_t name(duk_context* c) {
        const WebNode& n = nodeArg(c, 0);
        pushString(c, n.kind == WebNode::Kind::Element ? n.name
                      : n.kind == WebNode::Kind::Text  ? std::string("#text")
                      : n.kind == WebNode::Kind::Comment ? std::string("#comment")
                                                         : std::string("#document"));
        return 1;
    }
    // The -1 for a node without a parent is what ends the bootstrap's loops over ancestors (event
    // bubbling, closest, contains), and wrap() turns it into null.
    static duk_ret_t parent(duk_context* c) {
        const WebNode& n = nodeArg(c, 0);
        duk_push_int(c, n.parent ? n.parent->id : -1);
        return 1;
    }
    static duk_ret_t children(duk_context* c) {
        pushIds(c, nodeArg(c, 0).children);
        return 1;
    }
    // The neighbour at the given step, +1 for the next and -1 for the previous. A node without a
    // parent has none.
    static duk_ret_t sibling(duk_context* c) {
        const WebNode& n = nodeArg(c, 0);
        const int step = duk_require_int(c, 1);
        int id = -1;
        if (n.parent) {
            const auto& kids = n.parent->children;
            // The position is found by a walk over the parent's children, so stepping through a
            // long list by nextSibling costs a walk each time. With three children, the last at 2
            // and a step of +1 give 3, which is out of range and answers -1; the first with -1
            // gives -1 and is out of range too.
            const auto at = std::find(kids.begin(), kids.end(), &n) - kids.begin();
            const auto next = at + step;
            if (next >= 0 && next < std::ptrdiff_t(kids.size())) id = kids[std::size_t(next)]->id;
        }
        duk_push_int(c, id);
        return 1;
    }
    // Climbs to the topmost ancestor and asks whether that is the document. A subtree that was
    // created or detached ends at some other node and is not connected. The bootstrap starts
    // inserted scripts, and lets events reach the window, for connected nodes alone.
    static duk_ret_t connected(duk_context* c) {
        const WebNode* n = &nodeArg(c, 0);
        while (n->parent) n = n->parent;
        duk_push_boolean(c, n->kind == WebNode::Kind::Document);
        return 1;
    }
    // The document gives null for a new node when its bounds are reached. That becomes the
    // script's error here, so callers can use the reference without a check.
    static WebNode& created(duk_context* c, WebNode* n) {
        if (!n) refused(c);
        return *n;
    }
    static duk_ret_t create(duk_context* c) {
        const std::string tag = stringArg(c, 0);
        // The bootstrap has already lower-cased the name, so capitals need no place in the test.
        // "my-tag" passes; "a b" and the empty name raise the error. What passes can be written
        // back as a tag by outer().
        const bool valid = !tag.empty() && std::all_of(tag.begin(), tag.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        });
        if (!valid) (void)duk_error(c, DUK_ERR_ERROR, "InvalidCharacterError: %s", tag.c_str());
        duk_push_int(c, created(c, docWithin(c).create(WebNode::Kind::Element, tag)).id);
        return 1;
    }
    static duk_ret_t createText(duk_context* c) {
        duk_push_int(c, created(c, docWithin(c).create(WebNode::Kind::Text, stringArg(c, 0))).id);
        return 1;
    }
    // Answers false instead of raising an error when the node cannot go there; the bootstrap's
    // insert() then throws its HierarchyRequestError and starts no scripts. The host hears of a
    // change just when there was one.
    static duk_ret_t insert(duk_context* c) {
        WebNode& parent = nodeArg(c, 0);
        WebNode& child = nodeArg(c, 1);
        // The bootstrap sends -1 when there is no reference node, as for appendChild, and that
        // becomes a null pointer. Any id from 0 up must name a node, or the call is a TypeError.
        WebNode* before = duk_require_int(c, 2) >= 0 ? &nodeArg(c, 2) : nullptr;
        const bool ok = (parent.kind == WebNode::Kind::Element || parent.kind == WebNode::Kind::Document) &&
                        doc().insert(parent, child, before);
        if (ok) changed();
        duk_push_boolean(c, ok);
        return 1;
    }
    static duk_ret_t detach(duk_context* c) {
        doc().detach(nodeArg(c, 0));
        changed();
        return 0;
    }
    // A missing attribute gives null and an empty one "", and the page depends on the difference:
    // for a control with disabled="" the bootstrap's disabled property is true, because the
    // attribute is there.
    static duk_ret_t getAttr(duk_context* c) {
        const std::string* a = nodeArg(c, 0).attribute(stringArg(c, 1));
        if (a)
            pushString(c, *a);
        else
            duk_push_null(c);
        return 1;
    }
    static duk_ret_t setAttr(duk_context* c) {
        WebNode& n = nodeArg(c, 0);
        std::string attributeName = stringArg(c, 1);
        // These characters would end the name or the tag when outer() writes the attribute as
        // markup, so that reading the result again would give different attributes.
        if (attributeName.empty() || attributeName.find_first_of(" \t\n\"'<>/=") != std::string::npos)
            (void)duk_error(c, DUK_ERR_ERROR, "InvalidCharacterError: %s", attributeName.c_str());
        // Nodes that are not elements hold no attributes here; for them the value is left aside
        // without an error.
        if (n.kind == WebNode::Kind::Element) within(c, doc().setAttribute(n, attributeName, stringArg(c, 2)));
        changed();
        return 0;
    }
    static duk_ret_t removeAttr(duk_context* c) {
        doc().removeAttribute(nodeArg(c, 0), stringArg(c, 1));
        changed();
        return 0;
    }
    static duk_ret_t text(duk_context* c) {
        pushString(c, WebDocument::textContent(nodeArg(c, 0)));
        return 1;
    }
    static duk_ret_t setText(duk_context* c) {
        within(c, doc().setTextContent(nodeArg(c, 0), stringArg(c, 1)));
        changed();
        return 0;
    }
    static duk_ret_t html(duk_context* c) {
        pushString(c, doc().innerHTML(nodeArg(c, 0)));
        return 1;
    }
    // Writes the element's own tag around innerHTML. Attribute values are escaped, so a quote
    // inside one does not end it early, and void elements get no end tag: a paragraph gives its
    // start tag, content and end tag, while br gives just the one tag. A node that is not an
    // element gives "".
    static duk_ret_t outer(duk_context* c) {
        const WebNode& n = nodeArg(c, 0);
        std::string out;
        if (n.kind == WebNode::Kind::Element) {
            out = "<" + n.name;
            for (const auto& [k, v] : n.attributes) {
                out += " " + k + "=\"";
                appendHtmlEscaped(out, v, true);
                out += "\"";
            }
            out += ">" + doc().innerHTML(n);
            if (!isVoidHtmlElement(n.name)) out += "</" + n.name + ">";
        }
        pushString(c, out);
        return 1;
    }
    // Markup from a script, read within the script's time: a reading cut
    // short by it ends the script; one past the document's bounds is refused.
    static void readInto(duk_context* c, WebNode& node, const std::string& html) {
        const bool read = doc().setInnerHTML(node, html, deadline());
        // Comes before the result is looked at, so the host is told even when the reading was
        // given up and an error follows.
        changed();
        // A false from the document does not say why it stopped, so the clock is asked first: past
        // the deadline the script gets a timeout, otherwise within() reports a full document. In
        // the other order a slow script would be logged as one that filled its document.
        if (!read && sunfall_duk_exec_timeout(&engine().heap_->budget)) (void)duk_range_error(c, "execution timeout");
        within(c, read);
    }
    static duk_ret_t setHtml(duk_context* c) {
        readInto(c, nodeArg(c, 0), stringArg(c, 1));
        return 0;
    }
    // document.write adds to the body whenever it is called, rather than at a parser's position.
    // The markup is read into a div outside the tree, and that div's children are then moved into
    // the body one by one, so the div itself does not appear in the page. Without a body the call
    // does nothing.
    static duk_ret_t write(duk_context* c) {
        // This native takes no node argument, so it asks for the time check itself. byId(),
        // create(), createText() and setTitle() do the same.
        WebNode* body = docWithin(c).body();
        if (!body) return 0;
        WebNode& holder = created(c, doc().create(WebNode::Kind::Element, "div"));
        readInto(c, holder, stringArg(c, 0));
        // What would nest too deep stays out.
        for (WebNode* n : doc().takeChildren(holder)) doc().insert(*body, *n);
        return 0;
    }
    static duk_ret_t byId(duk_context* c) {
        WebNode* n = docWithin(c).elementById(stringArg(c, 0));
        duk_push_int(c, n ? n->id : -1);
        return 1;
    }
    // The deadline goes along because matching a selector over a large tree can take long within
    // this one call, where neither the engine nor the call counter gets a chance to look at the
    // clock.
    static duk_ret_t select(duk_context* c) {
        pushIds(c, doc().select(nodeArg(c, 0), stringArg(c, 1), deadline()));
        return 1;
    }
    // Selects over the whole tree the node is in and looks for the node among the results, so one
    // question costs as much as a full select. The bootstrap's closest() asks once for an ancestor
    // after another, and pays that each time.
    static duk_ret_t matches(duk_context* c) {
        WebNode& n = nodeArg(c, 0);
        bool match = false;
        // Matched within the tree's top, so that ancestors count.
        const WebNode* top = &n;
        while (top->parent) top = top->parent;
        for (WebNode* m : doc().select(*top, stringArg(c, 1), deadline()))
            if (m == &n) match = true;
        duk_push_boolean(c, match);
        return 1;
    }
    static duk_ret_t byTag(duk_context* c) {
        pushIds(c, doc().elementsByName(nodeArg(c, 0), stringArg(c, 1)));
        return 1;
    }
    static duk_ret_t value(duk_context* c) {
        pushString(c, WebDocument::controlValue(nodeArg(c, 0)));
        return 1;
    }
    // For these three controls the document keeps a current value that a user can change too, and
    // controlValue() reads it back. For other elements, such as a button or an option, the value
    // is simply the attribute.
    static duk_ret_t setValue(duk_context* c) {
        WebNode& n = nodeArg(c, 0);
        if (n.name == "textarea" || n.name == "input" || n.name == "select")
            within(c, doc().setValue(n, stringArg(c, 1)));
        else
            within(c, doc().setAttribute(n, "value", stringArg(c, 1)));
        changed();
        return 0;
    }
    static duk_ret_t checked(duk_context* c) {
        duk_push_boolean(c, WebDocument::controlChecked(nodeArg(c, 0)));
        return 1;
    }
    static duk_ret_t setChecked(duk_context* c) {
        // Also serves the selected property of options, which the bootstrap maps to the same
        // field.
        nodeArg(c, 0).checked = duk_to_boolean(c, 1) != 0;
        // The field was written directly, past the document's own methods, so the document must be
        // told here. Without this, whoever compares the document's state would see nothing new.
        // The host is told separately on the next line.
        doc().changed();
        changed();
        return 0;
    }
    static duk_ret_t title(duk_context* c) {
        pushString(c, doc().title());
        return 1;
    }
    static duk_ret_t setTitle(duk_context* c) {
        within(c, docWithin(c).setTitle(stringArg(c, 0)));
        changed();
        return 0;
    }
    // Whatever is neither "html" nor "head" is taken as the body; the bootstrap asks for these
    // three names. A missing element gives -1, which the page sees as null.
    static duk_ret_t special(duk_context* c) {
        const std::string which = stringArg(c, 0);
        const WebNode* n = which == "html" ? doc().documentElement() : which == "head" ? doc().head() : doc().body();
        duk_push_int(c, n ? n->id : -1);
        return 1;
    }
    // Called when the page adds a click listener or sets onclick on a node, so that a tap there
    // can be recognised as meant for a script. The bootstrap makes no call when a listener is
    // removed, so the mark stays.
    static duk_ret_t listen(duk_context* c) {
        WebNode& n = nodeArg(c, 0);
        n.listensForClicks = true;
        // Clicks bubble up to these from the elements in the page, so a listener on one of them
        // can be meant for a click anywhere. That is noted for the whole document, as marking the
        // one node would not show it.
        if (n.kind == WebNode::Kind::Document || n.isElement("html") || n.isElement("body"))
            doc().clicksListenedEverywhere = true;
        doc().changed();
        return 0;
    }
    // A style attribute's declarations, in order.
    static std::vector<std::pair<std::string, std::string>> declarations(const WebNode& n) {
        // Splits at semicolons, then at the first colon of a part. "color: red; ; margin:0" gives
        // (color, red) and (margin, 0): a part without a colon is dropped. Names keep their case,
        // and a property written twice is listed twice.
        std::vector<std::pair<std::string, std::string>> out;
        const std::string style = n.attributeOr("style");
        std::size_t start = 0;
        while (start < style.size()) {
            std::size_t end = style.find(';', start);
            // The last declaration needs no semicolon; it runs to the end of the text.
            if (end == std::string::npos) end = style.size();
            const std::string decl = style.substr(start, end - start);
            // The first colon separates name and value, so a value may contain more of them:
            // "background: url(data:x)" keeps "url(data:x)" whole.
            const std::size_t colon = decl.find(':');
            if (colon != std::string::npos) {
                auto trim = [](std::string s) {
                    const auto a = s.find_first_not_of(" \t\n\r");
                    const auto b = s.find_last_not_of(" \t\n\r");
                    // A part of nothing but blanks has no first character to start from; without
                    // this case substr() would be given npos as a position and throw.
                    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
                };
                out.emplace_back(trim(decl.substr(0, colon)), trim(decl.substr(colon + 1)));
            }
            // After the last part this is one past the end of the text, which the loop's
            // comparison takes as finished; find() and substr() are not reached with it.
            start = end + 1;
        }
        return out;
    }
    // Reads the element's own style attribute and nothing from style sheets; the bootstrap's
    // getComputedStyle() returns el.style and so ends here as well. The loop keeps the last match,
    // as the later declaration wins in CSS: "color: red; color: blue" gives blue. A property that
    // is not there gives "".
    static duk_ret_t getStyle(duk_context* c) {
        const std::string property = stringArg(c, 1);
        std::string found;
        for (const auto& [k, v] : declarations(nodeArg(c, 0)))
            if (k == property) found = v;
        pushString(c, found);
        return 1;
    }
    // Rewrites the whole attribute: reads its declarations, takes out those of this property, adds
    // the new one at the end and writes the list back. An empty value therefore removes the
    // property, which is how the bootstrap's removeProperty() works.
    static duk_ret_t setStyle(duk_context* c) {
        WebNode& n = nodeArg(c, 0);
        const std::string property = stringArg(c, 1), v = stringArg(c, 2);
        auto decls = declarations(n);
        std::erase_if(decls, [&](const auto& d) { return d.first == property; });
        // A semicolon or brace in the value would be read as the start of something else the next
        // time the attribute is split, so such a value is not added. The property's former
        // declarations are gone by then, as they are for an empty value.
        if (!v.empty() && v.find_first_of(";{}") == std::string::npos) decls.emplace_back(property, v);
        std::string style;
        // Each declaration is written with "; " after it, and the last blank is taken off again:
        // color red and width 10px give "color: red; width: 10px;". With no declarations left the
        // attribute becomes empty rather than being removed.
        for (const auto& [k, value] : decls) style += k + ": " + value + "; ";
        if (!style.empty()) style.pop_back();
        within(c, doc().setAttribute(n, "style", style));
        changed();
        return 0;
    }

    // The flag is true when the address was set as the src of an iframe, and false when the page
    // set its location.
    static duk_ret_t navigate(duk_context* c) {
        host().scriptNavigate(stringArg(c, 0), duk_to_boolean(c, 1) != 0);
        return 0;
    }
    // Takes the id the bootstrap picked and says whether the timer was accepted. On false the
    // bootstrap keeps no function for it and gives the page 0 as its timer id.
    static duk_ret_t schedule(duk_context* c) {
        WebScriptEngine& e = engine();
        const int id = duk_require_int(c, 0);
        double delay = duk_to_number(c, 1);
        const bool repeat = duk_to_boolean(c, 2) != 0;
        // setTimeout(fn) without a delay arrives as NaN, because the bootstrap passes
        // Number(undefined). NaN compares false with everything, so it needs its own test to
        // become 0.
        if (std::isnan(delay) || delay < 0) delay = 0;
        // Bounds an infinite delay as well. The floor below then drops fractions, so 12.7 becomes
        // 12.
        if (delay > WebScriptEngine::kMaxTimerDelay) delay = WebScriptEngine::kMaxTimerDelay;
        delay = std::floor(delay);
        // A timer set from a timer, or one that repeats, cannot spin the loop.
        if (e.inTimer_ || repeat) delay = std::max(delay, WebScriptEngine::kNestedTimerDelay);
        // Checked before the timer is recorded, so the map cannot grow past the bound. One-shot
        // timers leave the map before their code runs, which means a timer that sets its successor
        // needs no extra room.
        if (e.heap_->timers.size() >= WebScriptEngine::kMaxPendingTimers) {
            sys::logWarn("web view: a page has %zu timers waiting; another was refused", e.heap_->timers.size());
            duk_push_false(c);
            return 1;
        }
        // Recorded before the host hears of it, because fireTimer() ignores an id that has no
        // record.
        e.heap_->timers[id] = {delay, repeat};
        host().scriptScheduleTimer(id, delay);
        duk_push_true(c);
        return 1;
    }
    static duk_ret_t cancelTimer(duk_context* c) {
        const int id = duk_require_int(c, 0);
        // The host is told just when the timer was still waiting, so clearing the same id twice,
        // or after a one-shot timer has fired, asks it nothing.
        if (engine().heap_->timers.erase(id) > 0) host().scriptCancelTimer(id);
        return 0;
    }
    static duk_ret_t url(duk_context* c) {
        pushString(c, host().scriptPageURL());
        return 1;
    }
    // Used for the href and src properties, which give a full address in the page, while
    // getAttribute() gives the text as written.
    static duk_ret_t resolve(duk_context* c) {
        pushString(c, host().scriptResolveURL(stringArg(c, 0)));
        return 1;
    }
    static duk_ret_t userAgent(duk_context* c) {
        pushString(c, host().scriptUserAgent());
        return 1;
    }
    // Takes the page's console output, the texts of alert, confirm and prompt, and the errors the
    // bootstrap catches in listeners and in script elements.
    static duk_ret_t log(duk_context* c) {
        host().scriptLog(stringArg(c, 0));
        return 0;
    }
    // A step of 0 is what the bootstrap sends for location.reload(); negative steps go back and
    // positive ones forward.
    static duk_ret_t historyGo(duk_context* c) {
        host().scriptHistoryGo(duk_to_int(c, 0));
        return 0;
    }
    static duk_ret_t historyLength(duk_context* c) {
        duk_push_int(c, host().scriptHistoryLength());
        return 1;
    }
    // The script's own form.submit() arrives here directly. No submit event is sent on this way,
    // unlike submitting() below, which asks the page first.
    static duk_ret_t submit(duk_context* c) {
        host().scriptSubmitForm(nodeArg(c, 0).id);
        return 0;
    }
    // The second half of a script's element.click(): the bootstrap sends the click event first and
    // calls this if no listener prevented the default action.
    static duk_ret_t activate(duk_context* c) {
        host().scriptActivate(nodeArg(c, 0).id);
        return 0;
    }
    // The address goes to the host as the attribute has it, not resolved. The bootstrap marks the
    // script element as started before calling, so moving the element again does not load it a
    // second time.
    static duk_ret_t loadScript(duk_context* c) {
        host().scriptLoadScript(nodeArg(c, 0).id, stringArg(c, 1));
        return 0;
    }
    // Gives [width, height]. The bootstrap asks anew each time innerWidth, innerHeight or the
    // screen's size is read, so the page sees the current view after a resize.
    static duk_ret_t viewport(duk_context* c) {
        const duk_idx_t arr = duk_push_array(c);
        duk_push_number(c, host().scriptViewportWidth());
        duk_put_prop_index(c, arr, 0);
        duk_push_number(c, host().scriptViewportHeight());
        duk_put_prop_index(c, arr, 1);
        return 1;
    }
};

WebScriptEngine::WebScriptEngine(WebDocument& document, WebScriptHost& host, std::chrono::milliseconds budget,
                                 std::chrono::milliseconds pageBudget, std::size_t heapLimit)
    : document_(document), host_(host), budget_(budget), pageBudget_(pageBudget), heap_(std::make_unique<Heap>()) {
    // Must be set before the heap is created: the engine allocates while it is being created, and
    // with the limit still 0 those requests would be refused.
    heap_->limit = heapLimit;
    // The Heap is the user data of every allocation call and of the time-out check, so its address
    // must not change while the engine lives. The unique_ptr keeps it in place.
    heap_->ctx = duk_create_heap(&Heap::alloc, &Heap::resize, &Heap::release, heap_.get(), &Heap::fatal);
    duk_context* ctx = heap_->ctx;
    // The bootstrap's function, called with the global object and the natives.
    const duk_function_list_entry natives[] = {
        {"kind", &WebScriptNatives::kind, 1},
        {"name", &WebScriptNatives::name, 1},
        {"parent", &WebScriptNatives::parent, 1},
        {"children", &WebScriptNatives::children, 1},
        {"sibling", &WebScriptNatives::sibling, 2},
        {"connected", &WebScriptNatives::connected, 1},
        {"create", &WebScriptNatives::create, 1},
        {"createText", &WebScriptNatives::createText, 1},
        {"insert", &WebScriptNatives::insert, 3},
        {"detach", &WebScriptNatives::detach, 1},
        {"getAttr", &WebScriptNatives::getAttr, 2},
        {"setAttr", &WebScriptNatives::setAttr, 3},
        {"removeAttr", &WebScriptNatives::removeAttr, 2},
        {"text", &WebScriptNatives::text, 1},
        {"setText", &WebScriptNatives::setText, 2},
        {"html", &WebScriptNatives::html, 1},
        {"outer", &WebScriptNatives::outer, 1},
        {"setHtml", &WebScriptNatives::setHtml, 2},
        {"write", &WebScriptNatives::write, 1},
        {"byId", &WebScriptNatives::byId, 1},
        {"select", &WebScriptNatives::select, 2},
        {"matches", &WebScriptNatives::matches, 2},
        {"byTag", &WebScriptNatives::byTag, 2},
        {"value", &WebScriptNatives::value, 1},
        {"setValue", &WebScriptNatives::setValue, 2},
        {"checked", &WebScriptNatives::checked, 1},
        {"setChecked", &WebScriptNatives::setChecked, 2},
        {"title", &WebScriptNatives::title, 0},
        {"setTitle", &WebScriptNatives::setTitle, 1},
        {"special", &WebScriptNatives::special, 1},
        {"listen", &WebScriptNatives::listen, 1},
        {"getStyle", &WebScriptNatives::getStyle, 2},
        {"setStyle", &WebScriptNatives::setStyle, 3},
        {"navigate", &WebScriptNatives::navigate, 2},
        {"schedule", &WebScriptNatives::schedule, 3},
        {"cancelTimer", &WebScriptNatives::cancelTimer, 1},
        {"url", &WebScriptNatives::url, 0},
        {"resolve", &WebScriptNatives::resolve, 1},
        {"userAgent", &WebScriptNatives::userAgent, 0},
        {"log", &WebScriptNatives::log, 1},
        {"historyGo", &WebScriptNatives::historyGo, 1},
        {"historyLength", &WebScriptNatives::historyLength, 0},
        {"submit", &WebScriptNatives::submit, 1},
        {"activate", &WebScriptNatives::activate, 1},
        {"loadScript", &WebScriptNatives::loadScript, 2},
        {"viewport", &WebScriptNatives::viewport, 0},
        {nullptr, nullptr, 0}};
    // The number in each entry of the table is the function's argument count: Duktape fills
    // missing arguments with undefined and drops those beyond it. A native that gains an argument
    // needs its number raised too, or it will not see it.
    duk_push_object(ctx);
    duk_put_function_list(ctx, -1, natives);
    // A global just long enough for the bootstrap to pick it up: its first statements copy it to a
    // local variable and delete the global. No page script has run by then, so scripts find just
    // what the bootstrap built on top.
    duk_put_global_string(ctx, "__sunfallNatives");
    // The bootstrap keeps its entry points in the stash, out of the page's
    // reach. It is the engine's own fixed work, not the page's, so it runs
    // outside the page's budgets: a busy machine stretches the processor
    // time its instructions take several times over, and charged to a short
    // budget it could spend all of it and leave the page without a window.
    const std::string bootstrap =
        std::string("(function(){ var natives = __sunfallNatives; delete this.__sunfallNatives; return (") +
        kWindowBootstrap + ")(this, natives); })()";
    Call call;
    // A view of the local string above, which lives until after enter() has returned.
    call.code = bootstrap;
    // Leaves this entry untimed and lets Call::run() store its result as the entry points.
    call.bootstrap = true;
    enter(call);
}

WebScriptEngine::~WebScriptEngine() {
    // Done in the body, while the members still exist: destroying the engine's heap frees its
    // blocks through Heap::release(), which writes the accounts in heap_.
    if (heap_ && heap_->ctx) duk_destroy_heap(heap_->ctx);
}

// The entry's code, inside the engine's protection: an error raised while
// its arguments are pushed (a full heap, a spent budget) is the entry's
// error like any other. Leaves the entry's result on the stack.
duk_ret_t WebScriptEngine::Call::run(duk_context* ctx, void* udata) {
    const Call& call = *static_cast<const Call*>(udata);
    // Without an entry name the text is evaluated as a program in the global scope, so variables
    // and functions it declares are there for the page's later scripts.
    if (!call.entry) {
        duk_eval_lstring(ctx, call.code.data(), call.code.size());
        if (call.bootstrap && duk_is_object(ctx, -1)) {
            // The stash is a place scripts cannot get at. The stack goes from the object alone to
            // object, stash, copy; storing takes the copy and the pop takes the stash, which
            // leaves the object as the result.
            duk_push_global_stash(ctx);
            duk_dup(ctx, -2);
            duk_put_prop_string(ctx, -2, "internals");
            duk_pop(ctx);
        }
        return 1;
    }
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "internals");
    // Without its entry points (a bootstrap that failed) nothing runs.
    if (!duk_is_object(ctx, -1)) (void)duk_error(ctx, DUK_ERR_ERROR, "the page has no entry points");
    duk_get_prop_string(ctx, -1, call.entry);
    // The integers first, then the text, matching the entry points' parameters: "inserted" takes
    // (id, code) and "fire" takes (id, repeat).
    for (int i = 0; i < call.argCount; ++i) duk_push_int(ctx, call.args[i]);
    if (call.hasText) duk_push_lstring(ctx, call.text.data(), call.text.size());
    duk_call(ctx, call.argCount + (call.hasText ? 1 : 0));
    return 1;
}

// The single way into the page's code. Gives the result as text: strings as they are, numbers and
// booleans converted, and "" for anything else, for an error and for a stopped engine. Callers
// that look for an answer must therefore treat "" as no answer, as click() does.
std::string WebScriptEngine::enter(const Call& call) {
    if (stopped_) return {};
    duk_context* ctx = heap_->ctx;
    // Kept to be put back at the end. Together with the depth it allows a nested entry, when a
    // native calls the host and the host comes back into an engine.
    WebScriptEngine* outer = std::exchange(tCurrentEngine, this);
    // True for the outermost entry. A nested one sets no deadline of its own: it runs under the
    // outer one's, and its time is already part of what the outer entry is charged.
    const bool first = depth_++ == 0;
    // Only the page's own entries are timed.
    const bool timed = first && !call.bootstrap;
    const long long start = sunfall_script_clock_nanos();
    const long long entryNanos = budget_.count() * 1000000LL;
    // What the page has left of its total, all its timed entries so far taken off.
    const long long pageLeftNanos = pageBudget_.count() * 1000000LL - spentNanos_;
    // The smaller of the two budgets counts: with 1000 ms for an entry and 400 ms left for the
    // page, the deadline is 400 ms from now. At least one nanosecond is granted, so the deadline
    // lies after the start even when nothing is left. Writing the whole budget also clears the
    // expired mark of the entry before.
    if (timed) heap_->budget = {start + std::max(1LL, std::min(entryNanos, pageLeftNanos)), 0};
    // The stack may already hold an outer entry's values. Going back to this height at the end
    // removes what this entry added and nothing below it.
    const duk_idx_t top = duk_get_top(ctx);
    // Takes no arguments and leaves exactly one value, the result or the error, so the code below
    // can look at the top of the stack either way. The cast is needed for the void pointer; run()
    // reads the Call as const.
    const duk_int_t rc = duk_safe_call(ctx, &Call::run, const_cast<Call*>(&call), 0, 1);
    std::string result;
    if (rc != DUK_EXEC_SUCCESS) {
        // Decided by the clock and not by the error, because running out of time can show up in
        // several forms: the engine's own time-out, a refused allocation, or an error from a
        // native.
        const bool late = sunfall_duk_exec_timeout(&heap_->budget) != 0;
        if (late && timed) {
            // Counts outermost entries. A nested entry that ends late is passed over in silence,
            // as its outer entry has the same deadline and reports it.
            ++timeouts_;
            // A page whose own budget ran out first hears of it below.
            if (entryNanos <= pageLeftNanos)
                sys::logError("web view: a script ran past its %lld ms budget and was ended: %s",
                              static_cast<long long>(budget_.count()), host_.scriptPageURL().c_str());
        } else if (!late) {
            // An ordinary error of the page is no fault of the program, hence the debug level. The
            // converting call is the one that cannot raise an error itself; this line runs outside
            // the protected call, where an error would end in Heap::fatal().
            sys::logDebug("web view: script error: %s", duk_safe_to_string(ctx, -1));
        }
    } else if (duk_is_string(ctx, -1)) {
        duk_size_t len = 0;
        const char* s = duk_get_lstring(ctx, -1, &len);
        // Copied before the stack is cut back, since the characters belong to the value on it and
        // may be freed with it.
        result.assign(s, len);
    } else if (duk_is_number(ctx, -1) || duk_is_boolean(ctx, -1)) {
        // A boolean becomes "true" or "false", the text click() and submitting() compare with.
        result = duk_safe_to_string(ctx, -1);
    }
    duk_set_top(ctx, top);
    --depth_;
    tCurrentEngine = outer;
    if (timed) {
        // Takes the deadline away, so that work between entries, such as destroying the heap, is
        // not refused for lack of time.
        heap_->budget = {0, 0};
        spentNanos_ += sunfall_script_clock_nanos() - start;
        // Checked at the end of the outermost entry, when no page code is running any more. The
        // result of this last entry is still returned.
        if (spentNanos_ >= pageBudget_.count() * 1000000LL) stop();
    }
    return result;
}

// Final: nothing here sets stopped_ back, and enter() returns at once from now on. The heap itself
// stays until the engine is destroyed.
void WebScriptEngine::stop() {
    // Set first, so that a host that calls back into the engine while its timers are being
    // cancelled runs nothing.
    stopped_ = true;
    for (const auto& [id, timer] : heap_->timers) host_.scriptCancelTimer(id);
    heap_->timers.clear();
    sys::logError("web view: the page's scripts used up their %lld ms budget and were stopped: %s",
                  static_cast<long long>(pageBudget_.count()), host_.scriptPageURL().c_str());
}

// For script text that belongs to the page. An error in it is logged by enter() and gives "", so
// the caller cannot tell it from a script without a result.
std::string WebScriptEngine::run(std::string_view code) {
    Call call;
    call.code = code;
    return enter(call);
}

// For the code of a script element that was added by a script and loaded by the host. The
// bootstrap marks the node as started, so inserting it again does not run it twice, and then
// evaluates the code globally, logging an error instead of letting it out.
void WebScriptEngine::runInsertedScript(int scriptNode, std::string_view code) {
    Call call;
    call.entry = "inserted";
    call.args[0] = scriptNode;
    call.argCount = 1;
    call.text = code;
    call.hasText = true;
    enter(call);
}

void WebScriptEngine::documentParsed() {
    // The page's own script elements ran already: they do not run again
    // when a script moves them.
    for (WebNode* s : document_.elementsByName(document_.root(), "script")) {
        // Each mark is an entry of its own, timed and charged like the others. All of them come
        // before "parsed", because its DOMContentLoaded listeners are the first that could move
        // one of these elements after parsing.
        Call call;
        call.entry = "started";
        call.args[0] = s->id;
        call.argCount = 1;
        enter(call);
    }
    // Sets readyState to "interactive" and sends DOMContentLoaded from the document, from where it
    // bubbles to the window.
    Call call;
    call.entry = "parsed";
    enter(call);
}

// Sets readyState to "complete" and sends load to the window. The body's onload attribute runs as
// well, unless the page has set window.onload, which takes its place.
void WebScriptEngine::documentLoaded() {
    Call call;
    call.entry = "loaded";
    enter(call);
}

void WebScriptEngine::fireTimer(int id) {
    auto it = heap_->timers.find(id);
    // The host may still deliver a timer that was cleared, or one of a page that was stopped;
    // without a record it is dropped.
    if (it == heap_->timers.end()) return;
    // A copy, because the page may clear this very timer while its function runs. That erases the
    // map's entry, and the iterator would then point at nothing.
    const Heap::Timer timer = it->second;
    // Gone before its code runs, so it no longer counts among the waiting timers when that code
    // sets new ones.
    if (!timer.repeat) heap_->timers.erase(it);
    Call call;
    call.entry = "fire";
    call.args[0] = id;
    // Tells the bootstrap whether to keep the timer's function for the next round or to forget it
    // before calling.
    call.args[1] = timer.repeat ? 1 : 0;
    call.argCount = 2;
    // While this is set, schedule() gives new timers at least the nested delay, so a function that
    // sets itself again with a delay of 0 still leaves the loop time for other work.
    inTimer_ = true;
    enter(call);
    // The test below covers a stop as well: if this run used up the page's budget, stop() has
    // emptied the map, and a repeating timer is not handed to the host again.
    inTimer_ = false;
    // A repeating timer goes on unless the page cleared it meanwhile.
    if (timer.repeat && heap_->timers.count(id)) host_.scriptScheduleTimer(id, timer.delay);
}

// Sends the click to the page and says whether the default action, such as following a link,
// should go ahead. It is held back just when the page prevented it and the entry answered "false";
// an error, a time-out or a stopped engine gives "" and so true, which keeps links working on a
// page whose scripts have failed.
bool WebScriptEngine::click(int node) {
    Call call;
    call.entry = "click";
    call.args[0] = node;
    call.argCount = 1;
    return enter(call) != "false";
}

// Sends input and then change, both bubbling. Neither can be cancelled, so there is no answer to
// return. The control's new value should be in the document before this call, as the listeners
// read it from there.
void WebScriptEngine::inputChanged(int node) {
    Call call;
    call.entry = "input";
    call.args[0] = node;
    call.argCount = 1;
    enter(call);
}

// Asks the page's submit listeners before a form is sent, with the same rule as click(): just an
// explicit "false" holds the form back.
bool WebScriptEngine::submitting(int form) {
    Call call;
    call.entry = "submitting";
    call.args[0] = form;
    call.argCount = 1;
    return enter(call) != "false";
}

}  // namespace ui
