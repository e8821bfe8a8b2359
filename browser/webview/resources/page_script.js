// The page script. It runs inside the function the browser wraps around it, where
// `__zarvo` (the object pages see as window.__zarvo, frozen after this script), USER_AGENT,
// BRIDGE_TOKEN and the bridge table above are in scope. It reports the page's events by
// starting navigations to "/<token>?action=...&args=..." in hidden frames, which the
// browser takes out of its navigation decisions, and offers the calls the browser makes
// into the page.

var doc = document;
var win = window;
var hist = win.history;
// Taken before any later script of the page can replace them.
var createElement = Document.prototype.createElement;
var appendChild = Node.prototype.appendChild;
var removeChild = Node.prototype.removeChild;
var attachShadow = Element.prototype.attachShadow;
var encode = encodeURIComponent;
var setTimer = win.setTimeout;
var historyPush = History.prototype.pushState;
var historyReplace = History.prototype.replaceState;

// How long a bridge frame stays in the document: long enough for the browser to be asked
// about its navigation.
var FRAME_LIFETIME_MS = 1000;

// The frames live in a closed shadow tree, so the page's observers never see their
// addresses (and with them the token).
var bridgeHost = null;
var bridgeRoot = null;
var bridgeFrames = 0;

function report(action, args) {
  if (BRIDGE_TOKEN.length !== BRIDGE_TOKEN_LENGTH) return;
  var url = '/' + BRIDGE_TOKEN + '?' + BRIDGE_KEYS.Action + '=' + action;
  if (args && args.length) {
    var pieces = [];
    for (var i = 0; i < args.length; i++) pieces.push(encode(args[i] == null ? '' : String(args[i])));
    url += '&' + BRIDGE_KEYS.Args + '=' + pieces.join(',');
  }
  var parent = doc.documentElement;
  if (!parent) return;
  if (!bridgeHost) {
    bridgeHost = createElement.call(doc, 'div');
    bridgeHost.style.display = 'none';
    bridgeRoot = attachShadow ? attachShadow.call(bridgeHost, {mode: 'closed'}) : bridgeHost;
  }
  if (!bridgeHost.parentNode) appendChild.call(parent, bridgeHost);
  var frame = createElement.call(doc, 'iframe');
  frame.style.display = 'none';
  frame.src = url;
  appendChild.call(bridgeRoot, frame);
  bridgeFrames++;
  setTimer(function () {
    removeChild.call(bridgeRoot, frame);
    if (--bridgeFrames === 0 && bridgeHost.parentNode) removeChild.call(bridgeHost.parentNode, bridgeHost);
  }, FRAME_LIFETIME_MS);
}

function safely(fn) {
  return function () {
    try {
      return fn.apply(this, arguments);
    } catch (e) {
      console.log('Zarvo JS error: ' + e.message);
    }
  };
}

// --- Document progress ---
// A script evaluated into a page that has loaded already (it arrived without the script)
// stays silent about the document's progress: the browser has seen that load end.
if (doc.readyState === 'loading') {
  var bodyReported = false;
  var reportBody = function () {
    if (bodyReported || !doc.body) return false;
    bodyReported = true;
    report(BRIDGE_ACTIONS.HasBody);
    return true;
  };
  if (!reportBody()) {
    var bodyWatch = new MutationObserver(function () {
      if (reportBody()) bodyWatch.disconnect();
    });
    bodyWatch.observe(doc.documentElement, {childList: true});
  }
  doc.addEventListener('DOMContentLoaded', safely(function () {
    if (bodyWatch) bodyWatch.disconnect();
    reportBody();
    report(BRIDGE_ACTIONS.DomReady);
  }));
  win.addEventListener('load', safely(function () {
    report(BRIDGE_ACTIONS.Load);
  }));
  win.addEventListener('pageshow', safely(function () {
    report(BRIDGE_ACTIONS.PageShow);
  }));
}
win.addEventListener('pagehide', safely(function () {
  // A move to another document ends the silence it asked for: should this document come
  // back from the page cache, its next move is the page's own again.
  doc._ignoreEvt = 0;
  report(BRIDGE_ACTIONS.PageHide);
}));

// --- Clicks ---
var clickTarget = null;

function closestLink(node) {
  for (; node; node = node.parentNode) {
    if (node.nodeType === 1 && (node.localName === 'a' || node.localName === 'area') && node.hasAttribute('href'))
      return node;
  }
  return null;
}

doc.addEventListener('click', safely(function (e) {
  clickTarget = e.target;
  setTimer(function () {
    clickTarget = null;
  }, 0);
  if (nearbyLinksAt(e)) return;
  for (var node = e.target; node; node = node.parentNode) {
    if (node.nodeType === 1 && node.id === 'accept-certificate') {
      report(BRIDGE_ACTIONS.AcceptCertificate);
      return;
    }
  }
  var link = closestLink(e.target);
  if (link) report(BRIDGE_ACTIONS.Click, [link.getAttribute('target') || 'null', link.href]);
}), true);

// --- History ---
// The page's own moves go to the browser, which keeps the tab's history and moves the page
// itself ("history.__proto__.go.call(history, n)" after setting document._ignoreEvt, so
// that the move it makes is not reported back).
hist.go = function (steps) {
  report(BRIDGE_ACTIONS.HistoryGo, [String(Math.trunc(Number(steps)) || 0)]);
};
hist.back = function () {
  report(BRIDGE_ACTIONS.HistoryBack);
};
hist.forward = function () {
  report(BRIDGE_ACTIONS.HistoryForward);
};
hist.pushState = function () {
  report(BRIDGE_ACTIONS.WillChangeState);
  var result = historyPush.apply(this, arguments);
  report(BRIDGE_ACTIONS.PushState);
  return result;
};
hist.replaceState = function () {
  var result = historyReplace.apply(this, arguments);
  report(BRIDGE_ACTIONS.ReplaceState);
  return result;
};
win.addEventListener('popstate', safely(function () {
  if (doc._ignoreEvt) {
    doc._ignoreEvt = 0;
    return;
  }
  report(BRIDGE_ACTIONS.PopState);
}));

// --- Location ---
// Engines that let a script replace the location's methods report them; where they are
// unforgeable the browser sees the navigation in its decision instead.
function wrapLocation(name, action, withAddress) {
  var descriptor = Object.getOwnPropertyDescriptor(win.location, name);
  if (descriptor && !descriptor.writable && !descriptor.configurable) return;
  try {
    Object.defineProperty(win.location, name, {
      value: function (address) {
        report(action, withAddress ? [String(address)] : []);
      },
      configurable: true,
      writable: true,
    });
  } catch (e) {
    // unforgeable in this engine
  }
}
wrapLocation('assign', BRIDGE_ACTIONS.LocationAssign, true);
wrapLocation('replace', BRIDGE_ACTIONS.LocationReplace, true);
wrapLocation('reload', BRIDGE_ACTIONS.LocationReload, false);

// --- Windows ---
function rectString(r) {
  return '{{' + r.left + ', ' + r.top + '}, {' + r.width + ', ' + r.height + '}}';
}

win.open = function (address, frame) {
  var byClick = clickTarget !== null;
  var rect = byClick && clickTarget.getBoundingClientRect ? clickTarget.getBoundingClientRect()
                                                           : {left: 0, top: 0, width: win.innerWidth, height: win.innerHeight};
  report(BRIDGE_ACTIONS.WindowOpen, [address == null ? '' : String(address), JSON.stringify({
    rect: rectString(rect),
    type: byClick ? 'click' : '',
    frame: frame == null ? '' : String(frame),
  })]);
  return null;
};

// --- Title and meta refresh ---
var lastTitle = doc.readyState === 'loading' ? '' : doc.title;
new MutationObserver(safely(function (records) {
  for (var i = 0; i < records.length; i++) {
    var added = records[i].addedNodes;
    for (var j = 0; j < added.length; j++) {
      if (added[j].localName === 'meta' && added[j].hasAttribute('http-equiv')) report(BRIDGE_ACTIONS.MetaHttpEquiv);
    }
  }
  if (doc.title !== lastTitle) {
    lastTitle = doc.title;
    report(BRIDGE_ACTIONS.DocumentTitle);
  }
})).observe(doc, {childList: true, subtree: true, characterData: true});

// --- Links near a tap ---
// On a page shown smaller than its own size, a tap that several links are near is not
// taken for any of them: the browser zooms in on the point and highlights the links.
var NEARBY_RADIUS = 10;  // CSS pixels at scale 1
var nearbyLinks = [];

function viewportScale() {
  return win.visualViewport ? win.visualViewport.scale : 1;
}

function linksNear(x, y, radius) {
  var found = [];
  var links = doc.links;
  for (var i = 0; i < links.length; i++) {
    var rects = links[i].getClientRects();
    for (var k = 0; k < rects.length; k++) {
      var r = rects[k];
      var dx = Math.max(r.left - x, 0, x - r.right);
      var dy = Math.max(r.top - y, 0, y - r.bottom);
      if (dx * dx + dy * dy <= radius * radius) {
        found.push(links[i]);
        break;
      }
    }
  }
  return found;
}

function nearbyLinksAt(e) {
  var scale = viewportScale();
  if (!(scale < 1) || !e.isTrusted) return false;
  var found = linksNear(e.clientX, e.clientY, NEARBY_RADIUS / scale);
  if (found.length < 2) return false;
  e.preventDefault();
  e.stopPropagation();
  nearbyLinks = found;
  var vv = win.visualViewport;
  var x = (e.clientX - (vv ? vv.offsetLeft : 0)) * scale;
  var y = (e.clientY - (vv ? vv.offsetTop : 0)) * scale;
  report(BRIDGE_ACTIONS.NearbyLinksAtPoint, ['{' + x + ', ' + y + '}']);
  return true;
}

__zarvo.NearbyLinks = Object.freeze({
  highlight: function () {
    var links = nearbyLinks;
    nearbyLinks = [];
    links.forEach(function (link) {
      var old = link.style.outline;
      link.style.outline = '2px solid rgba(0, 122, 255, 0.8)';
      setTimer(function () {
        link.style.outline = old;
      }, 2000);
    });
    return links.length;
  },
});

// --- Security ---
function isSecureAddress(address) {
  return !/^http:/i.test(address);
}

__zarvo.isSecurePage = function () {
  if (win.location.protocol !== 'https:') return false;
  var entries = win.performance && performance.getEntriesByType ? performance.getEntriesByType('resource') : [];
  for (var i = 0; i < entries.length; i++) {
    if (!isSecureAddress(entries[i].name)) return false;
  }
  var parts = doc.querySelectorAll('img[src], script[src], iframe[src], embed[src], video[src], audio[src], ' +
                                   'source[src], link[href][rel~="stylesheet"], object[data]');
  for (var j = 0; j < parts.length; j++) {
    var p = parts[j];
    var address = p.localName === 'link' ? p.href : p.localName === 'object' ? p.data : p.src;
    if (!isSecureAddress(address)) return false;
  }
  return true;
};

// --- Form state ---
// The inputs a person filled in, in document order, as text that may stand between single
// quotes in a script (percent-encoded JSON). Passwords are never written, nor hidden and
// file inputs or buttons.
var SKIPPED_TYPES = {password: 1, hidden: 1, file: 1, submit: 1, reset: 1, button: 1, image: 1};

function formFields() {
  var fields = [];
  var all = doc.querySelectorAll('input, textarea, select');
  for (var i = 0; i < all.length; i++) {
    var field = all[i];
    if (field.localName === 'input' && SKIPPED_TYPES[(field.type || 'text').toLowerCase()]) continue;
    fields.push(field);
  }
  return fields;
}

function fieldKind(field) {
  return field.localName === 'input' ? (field.type || 'text').toLowerCase() : field.localName;
}

__zarvo.PageState = Object.freeze({
  readFormsState: function () {
    var state = formFields().map(function (field, index) {
      var entry = {i: index, n: field.name || '', k: fieldKind(field)};
      if (entry.k === 'checkbox' || entry.k === 'radio') {
        entry.c = field.checked;
      } else if (entry.k === 'select') {
        entry.s = [];
        for (var o = 0; o < field.options.length; o++) {
          if (field.options[o].selected) entry.s.push(o);
        }
      } else {
        entry.v = field.value;
      }
      return entry;
    });
    return encode(JSON.stringify(state)).replace(/'/g, '%27');
  },
  fillFormsState: function (text) {
    var state;
    try {
      state = JSON.parse(decodeURIComponent(String(text)));
    } catch (e) {
      return false;
    }
    if (!Array.isArray(state)) return false;
    var fields = formFields();
    state.forEach(function (entry) {
      var field = entry && fields[entry.i];
      // A page that changed since the state was read keeps the fields that no longer match.
      if (!field || fieldKind(field) !== entry.k || (field.name || '') !== entry.n) return;
      if ('c' in entry) {
        field.checked = !!entry.c;
      } else if ('s' in entry && Array.isArray(entry.s)) {
        for (var o = 0; o < field.options.length; o++) field.options[o].selected = entry.s.indexOf(o) >= 0;
      } else if ('v' in entry) {
        field.value = String(entry.v);
      }
    });
    return true;
  },
});

// --- User agent ---
// Scripts of the page see the agent the loading layer sends, not the engine's own.
if (USER_AGENT) Object.defineProperty(navigator, 'userAgent', {get: function () { return USER_AGENT; }, configurable: true});
