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
// The script element this script came in (none when it was evaluated into the page).
var ownScript = doc.currentScript;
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
// A title longer than the browser takes is cut in the document itself: a page retitling
// itself with megabytes many times a second would otherwise have the engine copy each
// whole title into the browser's process, where the copies queue behind a busy main thread
// and starve it. The engine hands a title over after the task that set it, and this
// observer runs at that task's end, so only the cut title travels. Never half a character.
function boundedTitle(title) {
  if (title.length <= PAGE_TITLE_LENGTH) return title;
  var end = PAGE_TITLE_LENGTH, last = title.charCodeAt(end - 1);
  if (last >= 0xD800 && last <= 0xDBFF) end--;
  return title.slice(0, end);
}
var lastTitle = doc.readyState === 'loading' ? '' : doc.title;
new MutationObserver(safely(function (records) {
  for (var i = 0; i < records.length; i++) {
    var added = records[i].addedNodes;
    for (var j = 0; j < added.length; j++) {
      if (added[j].localName === 'meta' && added[j].hasAttribute('http-equiv')) report(BRIDGE_ACTIONS.MetaHttpEquiv);
    }
  }
  var title = doc.title;
  if (title.length > PAGE_TITLE_LENGTH) {
    title = boundedTitle(title);
    doc.title = title;
  }
  if (title !== lastTitle) {
    lastTitle = title;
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

// --- The element under a point ---
// Type codes the browser builds its focus element from; the low four bits are flags.
var ELEMENT_LINK = 16;
var ELEMENT_IMAGE = 32;
var ELEMENT_TEXT_FIELD = 64;
var ELEMENT_PASSWORD_FIELD = 128;
var ELEMENT_TEXT_AREA = 256;
var ELEMENT_CHOICE = 512;
var ELEMENT_FORM_FIELD = 2048;
var TEXT_TYPES = {text: 1, search: 1, url: 1, email: 1, tel: 1, number: 1};

var currentElement = null;

function closest(element, selector) {
  return element && element.closest ? element.closest(selector) : null;
}

function fieldCode(element) {
  if (!element) return 0;
  if (element.localName === 'textarea') return ELEMENT_TEXT_AREA;
  if (element.localName === 'select') return ELEMENT_CHOICE;
  if (element.localName !== 'input') return 0;
  var type = (element.type || 'text').toLowerCase();
  if (type === 'password') return ELEMENT_PASSWORD_FIELD;
  return TEXT_TYPES[type] ? ELEMENT_TEXT_FIELD : 0;
}

function elementType(element) {
  if (!element) return 0;
  var field = fieldCode(element);
  if (field) return element.form && element.form.action ? ELEMENT_FORM_FIELD : field;
  var code = 0;
  if (closest(element, 'a[href]')) code |= ELEMENT_LINK;
  if (element.localName === 'img') code |= ELEMENT_IMAGE;
  return code;
}

// The text of a form's link: its action, then "?" and its fields as a query.
function formLink(form) {
  var pairs = [];
  for (var i = 0; i < form.elements.length; i++) {
    var field = form.elements[i];
    if (!field.name || field.disabled) continue;
    var type = (field.type || '').toLowerCase();
    if ((type === 'checkbox' || type === 'radio') && !field.checked) continue;
    if (type === 'submit' || type === 'button' || type === 'reset' || type === 'file' || type === 'image') continue;
    pairs.push(encode(field.name) + '=' + encode(field.value));
  }
  return form.action + (pairs.length ? '?' + pairs.join('&') : '');
}

// A rectangle of the viewport in the scroll view's coordinates (the page at its zoom).
function scaledRect(r) {
  var scale = viewportScale();
  return {
    x: (r.left + win.scrollX) * scale,
    y: (r.top + win.scrollY) * scale,
    width: r.width * scale,
    height: r.height * scale,
    toCGRectString: function () {
      return rectString({left: this.x, top: this.y, width: this.width, height: this.height});
    },
  };
}

function outline(element, color) {
  var old = element.style.outline;
  element.style.outline = '2px solid ' + color;
  setTimer(function () {
    element.style.outline = old;
  }, 2000);
}

var chosenElement = Object.freeze({
  getType: function () {
    return elementType(currentElement);
  },
  setValue: function (text) {
    if (currentElement && 'value' in currentElement) {
      currentElement.value = String(text);
      currentElement.dispatchEvent(new Event('input', {bubbles: true}));
      currentElement.dispatchEvent(new Event('change', {bubbles: true}));
    }
    return __zarvo.ElementQuery;
  },
});

__zarvo.ElementQuery = Object.freeze({
  // The point in the browser's view, in points of the zoomed page's viewport.
  find: function (point) {
    var scale = viewportScale();
    var x = Number(point && point[0]) / scale;
    var y = Number(point && point[1]) / scale;
    currentElement = isFinite(x) && isFinite(y) ? doc.elementFromPoint(x, y) : null;
    return chosenElement;
  },
  hasFocus: function () {
    return currentElement !== null && doc.activeElement === currentElement;
  },
  // A dotted property path of the element ("form.method"); "" when it leads nowhere.
  getPropertyValue: function (path) {
    var value = currentElement;
    var names = String(path).split('.');
    for (var i = 0; i < names.length && value != null; i++) value = value[names[i]];
    return value == null || typeof value === 'object' || typeof value === 'function' ? '' : String(value);
  },
  getLink: function () {
    if (!currentElement) return '';
    if (fieldCode(currentElement)) return currentElement.form ? formLink(currentElement.form) : '';
    var link = closest(currentElement, 'a[href]');
    return link ? link.href : '';
  },
  getSrc: function () {
    var image = currentElement && currentElement.localName === 'img' ? currentElement : null;
    return image ? image.currentSrc || image.src : '';
  },
  getContent: function () {
    if (!currentElement) return '';
    if (fieldCode(currentElement)) return currentElement.value;
    if (currentElement.localName === 'img') return currentElement.alt || '';
    var link = closest(currentElement, 'a[href]');
    return (link || currentElement).textContent.trim();
  },
  reset: function () {
    currentElement = null;
    return true;
  },
  highlight: function () {
    if (currentElement) outline(currentElement, 'rgba(0, 122, 255, 0.8)');
    return currentElement !== null;
  },
  getBoundingRect: function () {
    if (!currentElement) return rectString({left: 0, top: 0, width: 0, height: 0});
    return scaledRect(currentElement.getBoundingClientRect()).toCGRectString();
  },
});

// --- Find in page ---
// Matches of the last search (case-insensitive, within one text node) are marked in the
// document; one of them is focused.
var FIND_MARK = 'zarvo-find';
var FIND_MAX_MATCHES = 1000;
var findMarks = [];
var findFocus = -1;

function markStyle(mark, focused) {
  mark.style.backgroundColor = focused ? '#ff9632' : '#ffff00';
  mark.style.color = 'black';
}

function clearFind() {
  findMarks.forEach(function (mark) {
    var parent = mark.parentNode;
    if (!parent) return;
    while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
    parent.removeChild(mark);
    parent.normalize();
  });
  findMarks = [];
  findFocus = -1;
}

function focusMatch(index) {
  if (!findMarks.length) return -1;
  if (findFocus >= 0) markStyle(findMarks[findFocus], false);
  findFocus = (index + findMarks.length) % findMarks.length;
  markStyle(findMarks[findFocus], true);
  return findFocus;
}

var findResult = Object.freeze({
  getMatchCount: function () {
    return findMarks.length;
  },
});

__zarvo.FindInPage = Object.freeze({
  find: function (text) {
    clearFind();
    var needle = String(text).toLowerCase();
    if (!needle || !doc.body) return findResult;
    var walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    var nodes = [];
    while (walker.nextNode()) {
      var parent = walker.currentNode.parentNode;
      var name = parent ? parent.localName : '';
      if (name !== 'script' && name !== 'style' && name !== 'noscript') nodes.push(walker.currentNode);
    }
    for (var i = 0; i < nodes.length && findMarks.length < FIND_MAX_MATCHES; i++) {
      var node = nodes[i];
      var at = node.data.toLowerCase().indexOf(needle);
      while (at >= 0 && findMarks.length < FIND_MAX_MATCHES) {
        var match = node.splitText(at);
        node = match.splitText(needle.length);
        var mark = createElement.call(doc, FIND_MARK);
        match.parentNode.insertBefore(mark, match);
        mark.appendChild(match);
        markStyle(mark, false);
        findMarks.push(mark);
        at = node.data.toLowerCase().indexOf(needle);
      }
    }
    focusMatch(0);
    return findResult;
  },
  getMatchCount: function () {
    return findMarks.length;
  },
  focusNext: function () {
    return focusMatch(findFocus + 1);
  },
  focusPrev: function () {
    return focusMatch(findFocus - 1);
  },
  reset: function () {
    clearFind();
    return true;
  },
  getFocusIndex: function () {
    return findFocus;
  },
  getScaledFocusRect: function () {
    var r = findFocus >= 0 ? findMarks[findFocus].getBoundingClientRect() : {left: 0, top: 0, width: 0, height: 0};
    return scaledRect(r);
  },
});

// --- Saving the page ---
// The path of child indexes from the root element down to the node; null outside it.
function nodePath(node) {
  var path = [];
  while (node && node !== doc.documentElement) {
    var parent = node.parentNode;
    if (!parent) return null;
    path.unshift(Array.prototype.indexOf.call(parent.childNodes, node));
    node = parent;
  }
  return node ? path : null;
}

function nodeAt(root, path) {
  var node = root;
  for (var i = 0; node && i < path.length; i++) node = node.childNodes[path[i]];
  return node;
}

__zarvo.SavedPages = Object.freeze({
  // The document as HTML, without what this script added to it (its own script element,
  // the bridge's frames, the marks of a search), which a saved page must not run or show.
  getHTML: function () {
    var own = [ownScript, bridgeHost].map(nodePath).filter(function (p) {
      return p !== null;
    });
    var marks = findMarks.map(nodePath);
    var copy = doc.documentElement.cloneNode(true);
    var drop = own.map(function (p) {
      return nodeAt(copy, p);
    });
    marks.forEach(function (p) {
      var mark = p && nodeAt(copy, p);
      if (!mark || !mark.parentNode) return;
      while (mark.firstChild) mark.parentNode.insertBefore(mark.firstChild, mark);
      drop.push(mark);
    });
    drop.forEach(function (node) {
      if (node && node.parentNode) node.parentNode.removeChild(node);
    });
    var doctype = doc.doctype ? '<!DOCTYPE ' + doc.doctype.name + '>\n' : '';
    return doctype + copy.outerHTML;
  },
  // The absolute addresses of the pictures, style sheets, scripts, icons and media the
  // page uses, in document order, each once.
  getResourceList: function () {
    var seen = {};
    var list = [];
    function add(address) {
      if (!address || seen[address]) return;
      seen[address] = true;
      list.push(address);
    }
    var parts = doc.querySelectorAll('img, input[type="image"], script[src], link[href], video[poster], ' +
                                     'video[src], audio[src], source[src], embed[src]');
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i];
      if (p.localName === 'link') {
        if (/(^|\s)(stylesheet|icon|apple-touch-icon)(\s|$)/i.test(p.rel)) add(p.href);
      } else if (p.localName === 'img') {
        add(p.currentSrc || p.src);
      } else if (p.localName === 'video' && p.poster) {
        add(p.poster);
        if (p.src) add(p.src);
      } else {
        add(p.src);
      }
    }
    return list;
  },
});

// --- Login forms ---
// A login form is a form of this document with exactly one password input (forms with
// more ask for a new password); its user-name input is the last text-like input before
// the password. findForms() numbers the login forms in document order; getForm and
// fillForm take those numbers. The form submitted last is described when it is
// submitted, with what was typed, and kept only in this closure.
var USER_NAME_TYPES = {text: 1, email: 1, tel: 1, url: 1, number: 1};
var loginForms = [];
var submittedLogin = '';

function inputType(field) {
  return (field.getAttribute('type') || 'text').toLowerCase();
}

function loginFields(form) {
  var password = null;
  var userName = null;
  var candidate = null;
  var elements = form.elements;
  for (var i = 0; i < elements.length; i++) {
    var field = elements[i];
    if (field.localName !== 'input') continue;
    var type = inputType(field);
    if (type === 'password') {
      if (password) return null;
      password = field;
      userName = candidate;
    } else if (USER_NAME_TYPES[type] && !password) {
      candidate = field;
    }
  }
  return password ? {form: form, userName: userName, password: password} : null;
}

function describeLogin(login, withValues) {
  var form = login.form;
  return JSON.stringify({
    formId: form.getAttribute('id') || '',
    formName: form.getAttribute('name') || '',
    userNameFieldName: login.userName ? login.userName.name : '',
    passwordFieldName: login.password.name,
    actionURL: form.action || doc.URL,
    pageURL: doc.URL,
    userName: withValues && login.userName ? login.userName.value : '',
    password: withValues ? login.password.value : '',
  });
}

function rememberSubmission(form) {
  var login = form && form.localName === 'form' ? loginFields(form) : null;
  if (login && login.password.value) submittedLogin = describeLogin(login, true);
}

doc.addEventListener('submit', safely(function (e) {
  rememberSubmission(e.target);
}), true);
// A script's form.submit() fires no submit event.
var formSubmit = HTMLFormElement.prototype.submit;
HTMLFormElement.prototype.submit = function () {
  safely(rememberSubmission)(this);
  return formSubmit.apply(this, arguments);
};

function setFieldValue(field, value) {
  field.value = value;
  field.dispatchEvent(new Event('input', {bubbles: true}));
  field.dispatchEvent(new Event('change', {bubbles: true}));
}

__zarvo.clavo = Object.freeze({
  findForms: function () {
    loginForms = [];
    for (var i = 0; i < doc.forms.length; i++) {
      var login = loginFields(doc.forms[i]);
      if (login) loginForms.push(login);
    }
    return String(loginForms.length);
  },
  getForm: function (index) {
    var login = loginForms[index];
    return login ? describeLogin(login, false) : '';
  },
  // Fills the numbered form from a record of it: only when the form still has the inputs
  // the record names.
  fillForm: function (index, record) {
    var login = loginForms[index];
    if (!login || !record || !login.form.isConnected) return false;
    if (login.password.name !== record.passwordFieldName) return false;
    if ((login.userName ? login.userName.name : '') !== record.userNameFieldName) return false;
    if (login.userName && typeof record.userName === 'string') setFieldValue(login.userName, record.userName);
    if (typeof record.password === 'string') setFieldValue(login.password, record.password);
    return true;
  },
  getSubmittedForm: function () {
    return submittedLogin;
  },
});

// --- Site icons ---
// The icons the page names for itself: [{href, rel, sizes, type}], largest first when
// they say their sizes.
__zarvo.getSiteIcons = function () {
  var icons = [];
  var links = doc.querySelectorAll('link[rel][href]');
  for (var i = 0; i < links.length; i++) {
    var link = links[i];
    if (!/(^|\s)(icon|apple-touch-icon|apple-touch-icon-precomposed)(\s|$)/i.test(link.rel)) continue;
    icons.push({href: link.href, rel: link.rel, sizes: link.getAttribute('sizes') || '', type: link.type || ''});
  }
  function size(icon) {
    var m = /^(\d+)x\d+/i.exec(icon.sizes);
    return m ? Number(m[1]) : 0;
  }
  return icons.sort(function (a, b) {
    return size(b) - size(a);
  });
};

// --- User agent ---
// Scripts of the page see the agent the loading layer sends, not the engine's own.
if (USER_AGENT) Object.defineProperty(navigator, 'userAgent', {get: function () { return USER_AGENT; }, configurable: true});
