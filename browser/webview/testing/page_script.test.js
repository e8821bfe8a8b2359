// The page script on fixture pages in jsdom: the bridge requests each event makes, and
// the calls the browser makes into the page. Run by node --test from the C++ test
// PageScriptTest, which gives the script exactly as the browser builds it
// (ZARVO_INJECTION_CODE, a file), the bridge token and the user agent it holds.
'use strict';

const {test} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {JSDOM, VirtualConsole} = require('jsdom');

const CODE = fs.readFileSync(process.env.ZARVO_INJECTION_CODE, 'utf8');
const TOKEN = process.env.ZARVO_BRIDGE_TOKEN;
const USER_AGENT = fs.readFileSync(process.env.ZARVO_USER_AGENT_FILE, 'utf8');
const BARE_CODE = fs.readFileSync(process.env.ZARVO_BARE_CODE, 'utf8');

// A bridge request as the browser reads it: {action, args} (args null when absent); null
// for any other address.
function parseBridge(address, base) {
  const url = new URL(address, base);
  if (url.pathname !== '/' + TOKEN) return null;
  const query = {};
  for (const part of url.search.slice(1).split('&')) {
    const equals = part.indexOf('=');
    if (equals >= 0) query[part.slice(0, equals)] = part.slice(equals + 1);
  }
  return {action: query.action, args: 'args' in query ? query.args.split(',').map(decodeURIComponent) : null};
}

// Opens the page with the script put right after its head tag (or, with `late`, evaluated
// into it once it has loaded). Bridge requests are recorded where the script hands their
// address to a frame.
async function open(html, {url = 'http://a.test/page', late = false, code = CODE} = {}) {
  const requests = [];
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('log', (text) => errors.push(String(text)));
  virtualConsole.on('jsdomError', (e) => errors.push(e.message));
  const page = late ? html : html.replace(/<head>/i, (head) => head + '<script>' + code + '</script>');
  const dom = new JSDOM(page, {
    url,
    runScripts: 'dangerously',
    pretendToBeVisual: true,
    virtualConsole,
    beforeParse(window) {
      const src = Object.getOwnPropertyDescriptor(window.HTMLIFrameElement.prototype, 'src');
      Object.defineProperty(window.HTMLIFrameElement.prototype, 'src', {
        get: src.get,
        set(value) {
          const request = parseBridge(value, window.location.href);
          if (request) requests.push(request);
          src.set.call(this, value);
        },
        configurable: true,
      });
    },
  });
  const window = dom.window;
  await loaded(window);
  if (late) window.eval(code);
  return {
    window,
    requests,
    errors,
    actions: () => requests.map((r) => r.action),
    take: () => requests.splice(0),
  };
}

function loaded(window) {
  return new Promise((resolve) => {
    const done = () => setTimeout(resolve, 10);
    if (window.document.readyState === 'complete') done();
    else window.addEventListener('load', done);
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

// Waits (up to two seconds) until the condition holds: jsdom moves through history and
// hands observers their records in later tasks, later still on a busy machine.
async function until(condition) {
  for (let waited = 0; waited < 2000 && !condition(); waited += 5) await new Promise((r) => setTimeout(r, 5));
  return condition();
}

const PAGE = '<!DOCTYPE html><html><head><title>Start</title></head><body>' +
    '<a id="plain" href="/next?a=1&b=%C3%A9">next</a>' +
    '<a id="blank" href="http://b.test/x,y" target="_blank"><span id="inner">blank</span></a>' +
    '<map name="m"><area id="area" href="/area" shape="rect" coords="0,0,1,1"></map>' +
    '<button id="accept-certificate">accept</button><button id="open">open</button>' +
    '</body></html>';

test('a loading document reports its body, tree, load and show, in order, then its hiding', async () => {
  const page = await open(PAGE);
  // jsdom shows no page: the engine's pageshow is played here.
  page.window.dispatchEvent(new page.window.PageTransitionEvent('pageshow'));
  const progress = page.take().filter((r) => r.action !== 'document-title');
  assert.deepEqual(progress, [
    {action: 'evt-hasbody', args: null},
    {action: 'evt-domready', args: null},
    {action: 'evt-load', args: null},
    {action: 'evt-pageshow', args: null},
  ]);
  page.window.dispatchEvent(new page.window.PageTransitionEvent('pagehide'));
  assert.deepEqual(page.actions(), ['evt-pagehide']);
  assert.deepEqual(page.errors, []);
});

test('a page whose body comes after a long head reports the body when it appears', async () => {
  const page = await open('<html><head><style>p{}</style></head><body><p>x</p></body></html>');
  assert.deepEqual(page.actions().slice(0, 3), ['evt-hasbody', 'evt-domready', 'evt-load']);
});

test('a script evaluated into a loaded page is silent about the load but reports what follows', async () => {
  const page = await open(PAGE, {late: true});
  assert.equal(page.window.eval("'__zarvo' in window && __zarvo.isInjected"), true);
  assert.deepEqual(page.take(), []);
  page.window.document.getElementById('plain').click();
  assert.deepEqual(page.actions(), ['evt-click']);
});

test('clicks on links report the target and the address', async () => {
  const page = await open(PAGE);
  page.take();
  const doc = page.window.document;
  const rows = [
    ['plain', {action: 'evt-click', args: ['null', 'http://a.test/next?a=1&b=%C3%A9']}],
    ['inner', {action: 'evt-click', args: ['_blank', 'http://b.test/x,y']}],
    ['area', {action: 'evt-click', args: ['null', 'http://a.test/area']}],
    ['accept-certificate', {action: 'accept-certificate', args: null}],
  ];
  for (const [id, expected] of rows) {
    doc.getElementById(id).click();
    assert.deepEqual(page.take(), [expected], id);
  }
  doc.getElementById('open').click();
  assert.deepEqual(page.take(), [], 'a click outside links reports nothing');
});

test('history moves go to the browser; the page does not move by itself', async () => {
  const page = await open(PAGE);
  page.take();
  const {window} = page;
  window.eval('history.go(-2); history.back(); history.forward(); history.go()');
  assert.deepEqual(page.take(), [
    {action: 'history-go', args: ['-2']},
    {action: 'history-back', args: null},
    {action: 'history-forward', args: null},
    {action: 'history-go', args: ['0']},
  ]);
  await settle();
  assert.equal(window.location.href, 'http://a.test/page');
});

test('push, replace and pop of the page history', async () => {
  const page = await open(PAGE);
  page.take();
  const {window} = page;
  window.eval("history.pushState({n: 1}, '', '/one'); history.replaceState({n: 2}, '', '/two');");
  assert.equal(window.location.pathname, '/two');
  assert.deepEqual(page.actions(), ['history-willChangeState', 'history-pushState', 'history-replaceState']);
  page.take();

  // The browser's own move: silenced once by document._ignoreEvt.
  window.eval('document._ignoreEvt = 1; history.__proto__.go.call(history, -1)');
  assert.ok(await until(() => window.location.pathname === '/page'));
  await settle();
  assert.deepEqual(page.take(), []);

  // The next move is the page's again.
  window.eval('history.__proto__.go.call(history, 1)');
  assert.ok(await until(() => page.requests.length > 0));
  assert.equal(window.location.pathname, '/two');
  assert.deepEqual(page.take(), [{action: 'evt-popstate', args: null}]);

  // A silence asked for a move that left the document ends with it.
  window.eval('document._ignoreEvt = 1');
  window.dispatchEvent(new window.PageTransitionEvent('pagehide'));
  window.eval('history.__proto__.go.call(history, -1)');
  assert.ok(await until(() => page.requests.length > 1));
  assert.deepEqual(page.actions(), ['evt-pagehide', 'evt-popstate']);
});

test('window.open reports the address and the opener as JSON, opening nothing itself', async () => {
  const page = await open(PAGE);
  page.take();
  const {window} = page;
  assert.equal(window.eval("window.open('/popup?x=1', 'side')"), null);
  const button = window.document.getElementById('open');
  button.addEventListener('click', () => window.open('http://c.test/', '_blank'));
  button.click();
  const [fromScript, fromClick] = page.take();
  assert.equal(fromScript.action, 'window-open');
  assert.equal(fromScript.args[0], '/popup?x=1');
  assert.deepEqual(JSON.parse(fromScript.args[1]), {rect: '{{0, 0}, {1024, 768}}', type: '', frame: 'side'});
  assert.equal(fromClick.args[0], 'http://c.test/');
  const opener = JSON.parse(fromClick.args[1]);
  assert.equal(opener.type, 'click');
  assert.equal(opener.frame, '_blank');
  assert.match(opener.rect, /^\{\{-?[\d.]+, -?[\d.]+\}, \{[\d.]+, [\d.]+\}\}$/);
});

test('title changes and meta refreshes are reported', async () => {
  const page = await open(PAGE);
  page.take();
  const {window} = page;
  window.document.title = 'Changed';
  assert.ok(await until(() => page.requests.length > 0));
  assert.deepEqual(page.take(), [{action: 'document-title', args: null}]);
  const meta = window.document.createElement('meta');
  meta.setAttribute('http-equiv', 'refresh');
  meta.setAttribute('content', '5');
  window.document.head.appendChild(meta);
  assert.ok(await until(() => page.requests.length > 0));
  assert.deepEqual(page.actions(), ['document-metaHttpEquiv']);
});

test('__zarvo is frozen, has no prototype and cannot be replaced', async () => {
  const page = await open(PAGE);
  const {window} = page;
  const original = window.__zarvo;
  window.eval("window.__zarvo = {isInjected: false}; __zarvo.isInjected = false; __zarvo.PageState = null;");
  assert.equal(window.__zarvo, original);
  assert.equal(window.__zarvo.isInjected, true);
  assert.notEqual(window.__zarvo.PageState, null);
  assert.equal(window.eval("Object.isFrozen(__zarvo) && Object.isFrozen(__zarvo.PageState)"), true);
  assert.equal(window.eval('Object.getPrototypeOf(__zarvo)'), null);
  assert.throws(() => window.eval("'use strict'; window.__zarvo = 1"));
  assert.throws(() => window.eval("Object.defineProperty(window, '__zarvo', {value: 1})"));
  assert.throws(() => window.eval("delete window.__zarvo; 'use strict'; Object.defineProperty(window, '__zarvo', {get() {}})"));
  assert.equal(window.__zarvo, original);
  assert.equal(window.eval('__zarvo.isSecurePage()'), false, 'an http page is not secure');
});

test("the bridge's frames stay out of the page's sight", async () => {
  const html = PAGE.replace('</body>', '<script>window.seen = [];' +
      'new MutationObserver(function (records) { records.forEach(function (r) {' +
      '  r.addedNodes.forEach(function (n) { window.seen.push(n.outerHTML || ""); }); }); })' +
      '.observe(document, {childList: true, subtree: true});</script></body>');
  const page = await open(html);
  page.window.document.getElementById('plain').click();
  page.window.document.title = 'x';
  await settle();
  assert.ok(page.requests.length > 0);
  const seen = page.window.eval('window.seen.join("\\n")');
  assert.ok(!seen.includes(TOKEN), seen);
  assert.equal(page.window.document.querySelectorAll('iframe').length, 0);
});

test('form state round-trips without passwords, and fits between single quotes', async () => {
  const form = '<!DOCTYPE html><html><head></head><body><form>' +
      '<input name="user" value=""><input type="password" name="pass" value="">' +
      '<input type="hidden" name="csrf" value="t1"><input type="checkbox" name="keep">' +
      '<input type="radio" name="r" value="a" checked><input type="radio" name="r" value="b">' +
      '<select name="s" multiple><option>1</option><option>2</option><option>3</option></select>' +
      "<textarea name=\"t\"></textarea></form></body></html>";
  const page = await open(form);
  const {window} = page;
  const doc = window.document;
  const field = (name, n = 0) => doc.getElementsByName(name)[n];
  field('user').value = "o'neil \\ \u00e9";
  field('pass').value = 'secret-pw';
  field('keep').checked = true;
  field('r', 1).checked = true;
  field('s').options[0].selected = true;
  field('s').options[2].selected = true;
  field('t').value = "line one\nline 'two'";

  const state = window.eval('__zarvo.PageState.readFormsState()');
  assert.ok(!state.includes('secret-pw') && !state.includes("'") && !state.includes('\\') && !state.includes('\n'));
  assert.ok(!decodeURIComponent(state).includes('secret-pw'));

  field('user').value = '';
  field('pass').value = 'typed-later';
  field('keep').checked = false;
  field('r', 0).checked = true;
  field('s').options[0].selected = false;
  field('t').value = '';
  field('csrf').value = 't2';

  assert.equal(window.eval("__zarvo.PageState.fillFormsState('" + state + "')"), true);
  assert.equal(field('user').value, "o'neil \\ \u00e9");
  assert.equal(field('keep').checked, true);
  assert.equal(field('r', 1).checked, true);
  assert.deepEqual([...field('s').selectedOptions].map((o) => o.text), ['1', '3']);
  assert.equal(field('t').value, "line one\nline 'two'");
  assert.equal(field('pass').value, 'typed-later', 'the password is never written');
  assert.equal(field('csrf').value, 't2', 'hidden fields are the page\'s own');

  assert.equal(window.eval("__zarvo.PageState.fillFormsState('not%20state')"), false);
});

test('scripts of the page see the user agent the loading layer sends', async () => {
  const page = await open(PAGE);
  assert.equal(page.window.navigator.userAgent, USER_AGENT);
});

test('without its bundle file the script still makes a frozen __zarvo, and reports nothing', async () => {
  const page = await open(PAGE, {code: BARE_CODE});
  page.window.document.getElementById('plain').click();
  assert.equal(page.window.eval("'__zarvo' in window && __zarvo.isInjected"), true);
  assert.equal(page.window.eval('Object.isFrozen(__zarvo)'), true);
  assert.deepEqual(page.requests, []);
  assert.deepEqual(page.errors, []);
});

// The escaping the browser gives texts it puts into a script's string literal.
function escaped(text) {
  return text.replace(/[\\\b\t\n\v\f\r"']/g, (c) => '\\u' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0'));
}

test('the element under a point: its type code, link, source, content and value', async () => {
  const {window} = await open('<html><head></head><body>' +
      '<a id="l" href="/next"> Next page </a><a id="li" href="/pic"><img id="i" src="p.png" alt="A picture"></a>' +
      '<img id="alone" src="/q.png"><p id="p">text</p>' +
      '<input id="t" value="typed"><input id="pw" type="password" value="x"><textarea id="ta">area</textarea>' +
      '<form action="/search" method="POST"><input id="f" name="q" value="a b"><input name="x" value="1">' +
      '<input type="submit" name="go" value="Go"></form></body></html>');
  const doc = window.document;
  const at = (id) => {
    doc.elementFromPoint = () => doc.getElementById(id);
    return window.eval('__zarvo.ElementQuery.find([10, 20]).getType()');
  };
  const q = (call) => window.eval('__zarvo.ElementQuery.' + call);
  assert.equal(at('l'), 16);
  assert.equal(q('getLink()'), 'http://a.test/next');
  assert.equal(q('getContent()'), 'Next page');
  assert.equal(at('i'), 48);
  assert.equal(q('getSrc()'), 'http://a.test/p.png');
  assert.equal(q('getLink()'), 'http://a.test/pic');
  assert.equal(at('alone'), 32);
  assert.equal(q('getLink()'), '');
  assert.equal(at('p'), 0);
  assert.equal(at('t'), 64);
  assert.equal(q('getContent()'), 'typed');
  assert.equal(q('hasFocus()'), false);
  doc.getElementById('t').focus();
  assert.equal(q('hasFocus()'), true);
  assert.equal(at('pw'), 128);
  assert.equal(at('ta'), 256);
  assert.equal(at('f'), 2048);
  assert.equal(q("getPropertyValue('form.method')"), 'post');
  assert.equal(q("getPropertyValue('form.nothing.deeper')"), '');
  assert.equal(q('getLink()'), 'http://a.test/search?q=a%20b&x=1');
  assert.match(q('getBoundingRect()'), /^\{\{[-\d.]+, [-\d.]+\}, \{[-\d.]+, [-\d.]+\}\}$/);

  // Filling a field, as the browser sends it: the value escaped between double quotes.
  doc.elementFromPoint = () => doc.getElementById('ta');
  const value = 'it\'s "quoted" \\ back\nline';
  window.eval('__zarvo.ElementQuery.find([1, 2]).setValue("' + escaped(value) + '").reset()');
  assert.equal(doc.getElementById('ta').value, value);
  assert.equal(q('getContent()'), '', 'reset forgets the element');
  doc.elementFromPoint = () => null;
  assert.equal(at('none'), 0);
});

test('find in page: exact text with quotes and backslashes, focus moves round, reset restores the page', async () => {
  const body = '<p>It\'s "here" and back\\slash; it\'S again</p><p>it\'s third<script>var s = "it\'s";</script></p>';
  const {window} = await open('<html><head></head><body>' + body + '</body></html>');
  const before = window.document.body.innerHTML;
  const find = (text) => window.eval("__zarvo.FindInPage.find('" + escaped(text) + "').getMatchCount()");
  const f = (call) => window.eval('__zarvo.FindInPage.' + call);
  assert.equal(find("it's"), 3, 'any case, never inside scripts');
  assert.equal(f('getFocusIndex()'), 0);
  assert.equal(f('focusNext()'), 1);
  assert.equal(f('focusNext()'), 2);
  assert.equal(f('focusNext()'), 0, 'round to the first');
  assert.equal(f('focusPrev()'), 2);
  assert.match(f('getScaledFocusRect().toCGRectString()'), /^\{\{[-\d.]+, [-\d.]+\}, \{[-\d.]+, [-\d.]+\}\}$/);
  assert.equal(find('"here"'), 1);
  assert.equal(find('back\\slash'), 1);
  assert.equal(find('absent'), 0);
  assert.equal(f('getFocusIndex()'), -1);
  assert.equal(f('focusNext()'), -1);
  find("it's");
  f('reset()');
  assert.equal(window.document.body.innerHTML, before);
  assert.equal(f('getMatchCount()'), 0);
});

test('a saved page leaves out the script and its marks, and lists each resource once', async () => {
  const {window} = await open('<!DOCTYPE html><html><head><link rel="stylesheet" href="/s.css">' +
      '<link rel="icon" sizes="16x16" href="/i16.png"><link rel="apple-touch-icon" sizes="120x120" href="/t.png">' +
      '<link rel="next" href="/2"></head><body><img src="a.png"><img src="/a.png"><script src="/x.js"></script>' +
      '<p>find me</p></body></html>');
  window.eval("__zarvo.FindInPage.find('find')");
  const html = window.eval('__zarvo.SavedPages.getHTML()');
  assert.ok(html.startsWith('<!DOCTYPE html>\n<html>'), html.slice(0, 40));
  assert.ok(!html.includes('__zarvo') && !html.includes(TOKEN), 'no page script in a saved page');
  assert.ok(html.includes('<p>find me</p>'), 'no marks of a search');
  assert.equal(window.eval('__zarvo.FindInPage.getMatchCount()'), 1, 'the page itself keeps them');
  assert.deepEqual(JSON.parse(window.eval('JSON.stringify(__zarvo.SavedPages.getResourceList())')),
                   ['http://a.test/s.css', 'http://a.test/i16.png', 'http://a.test/t.png', 'http://a.test/a.png',
                    'http://a.test/x.js']);
  assert.deepEqual(JSON.parse(window.eval('JSON.stringify(__zarvo.getSiteIcons())')).map((i) => i.href),
                   ['http://a.test/t.png', 'http://a.test/i16.png']);
});
