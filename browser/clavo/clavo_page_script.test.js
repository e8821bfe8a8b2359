// The page script's login-form functions (__zarvo.clavo) on fixture login pages in jsdom.
// Run by node --test from the C++ test ClavoPageScriptTest, which gives the script as the
// browser builds it (ZARVO_INJECTION_CODE, a file).
'use strict';

const {test} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {JSDOM, VirtualConsole} = require('jsdom');

const CODE = fs.readFileSync(process.env.ZARVO_INJECTION_CODE, 'utf8');

// The page with the script right after its head tag; errors of the page's scripts are
// collected, jsdom's own "not implemented" for a form's navigation is not an error here.
async function open(html, url = 'https://bank.test/login?next=%2Fhome') {
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('log', (text) => errors.push(String(text)));
  virtualConsole.on('jsdomError', (e) => {
    if (!/Not implemented: HTMLFormElement/.test(e.message)) errors.push(e.message);
  });
  const page = html.replace(/<head>/i, (head) => head + '<script>' + CODE + '</script>');
  const dom = new JSDOM(page, {url, runScripts: 'dangerously', virtualConsole});
  await new Promise((resolve) => {
    if (dom.window.document.readyState === 'complete') resolve();
    else dom.window.addEventListener('load', () => resolve());
  });
  return {window: dom.window, doc: dom.window.document, errors, clavo: (js) => dom.window.eval('__zarvo.clavo.' + js)};
}

const LOGIN_PAGE = '<!DOCTYPE html><html><head><title>Bank</title></head><body>' +
    '<form id="search" action="/search"><input name="q"></form>' +
    '<form id="signup" action="/signup"><input name="email" type="email">' +
    '<input name="pw1" type="password"><input name="pw2" type="password"></form>' +
    '<form id="login" name="signin" action="/session" method="post">' +
    '<input name="remember" type="checkbox"><input name="account" type="email">' +
    '<input name="user"><input name="pass" type="password"><button>Sign in</button></form>' +
    '<form action="https://other.test/pin"><input name="pin" type="password"></form>' +
    '</body></html>';

test('login forms are those with one password, numbered in document order', async () => {
  const page = await open(LOGIN_PAGE);
  assert.equal(page.clavo('findForms()'), '2');
  const first = JSON.parse(page.clavo('getForm(0)'));
  assert.deepEqual(first, {
    formId: 'login',
    formName: 'signin',
    userNameFieldName: 'user',
    passwordFieldName: 'pass',
    actionURL: 'https://bank.test/session',
    pageURL: 'https://bank.test/login?next=%2Fhome',
    userName: '',
    password: '',
  });
  const second = JSON.parse(page.clavo('getForm(1)'));
  assert.equal(second.userNameFieldName, '', 'a form with a password alone');
  assert.equal(second.actionURL, 'https://other.test/pin');
  assert.equal(page.clavo('getForm(2)'), '');
  assert.equal(page.clavo('getForm(-1)'), '');

  // What was typed never leaves with a form's description.
  page.doc.querySelector('[name=pass]').value = 'typed';
  assert.equal(JSON.parse(page.clavo('getForm(0)')).password, '');
  assert.deepEqual(page.errors, []);
});

test('a page without login forms counts none', async () => {
  const page = await open('<html><head></head><body><form><input name="q"></form></body></html>');
  assert.equal(page.clavo('findForms()'), '0');
  assert.equal(page.clavo('getForm(0)'), '');
  assert.equal(page.clavo('getSubmittedForm()'), '');
});

test('filling takes a record of the same inputs and tells the page', async () => {
  const page = await open(LOGIN_PAGE);
  page.clavo('findForms()');
  const user = page.doc.querySelector('[name=user]');
  const pass = page.doc.querySelector('[name=pass]');
  const heard = [];
  for (const field of [user, pass]) {
    field.addEventListener('input', () => heard.push('input ' + field.name));
    field.addEventListener('change', () => heard.push('change ' + field.name));
  }
  const record = {userNameFieldName: 'user', passwordFieldName: 'pass', userName: 'alice', password: 's3cr"et'};
  assert.equal(page.clavo('fillForm(0, ' + JSON.stringify(record) + ')'), true);
  assert.equal(user.value, 'alice');
  assert.equal(pass.value, 's3cr"et');
  assert.deepEqual(heard, ['input user', 'change user', 'input pass', 'change pass']);

  // A record of other inputs, or a form that is gone, is not filled.
  pass.value = '';
  assert.equal(page.clavo('fillForm(0, ' + JSON.stringify({...record, passwordFieldName: 'pw'}) + ')'), false);
  assert.equal(pass.value, '');
  page.doc.getElementById('login').remove();
  assert.equal(page.clavo('fillForm(0, ' + JSON.stringify(record) + ')'), false);
  assert.equal(page.clavo('fillForm(7, ' + JSON.stringify(record) + ')'), false);
});

test('the login submitted last is described with what was typed', async () => {
  const page = await open(LOGIN_PAGE);
  assert.equal(page.clavo('getSubmittedForm()'), '');
  const form = page.doc.getElementById('login');
  page.doc.querySelector('[name=user]').value = 'alice';
  page.doc.querySelector('[name=pass]').value = 'secret';
  form.requestSubmit();
  const submitted = JSON.parse(page.clavo('getSubmittedForm()'));
  assert.equal(submitted.userName, 'alice');
  assert.equal(submitted.password, 'secret');
  assert.equal(submitted.actionURL, 'https://bank.test/session');

  // A form without a password typed, or that is no login form, leaves it as it was.
  page.doc.querySelector('[name=pass]').value = '';
  form.requestSubmit();
  page.doc.getElementById('search').requestSubmit();
  assert.equal(JSON.parse(page.clavo('getSubmittedForm()')).password, 'secret');

  // A script's submit() fires no event, and is seen all the same.
  page.doc.querySelector('[name=pin]').value = '1234';
  page.window.eval('document.forms[3].submit()');
  assert.equal(JSON.parse(page.clavo('getSubmittedForm()')).password, '1234');
  assert.deepEqual(page.errors, []);
});

test('the page cannot replace or read the functions state', async () => {
  const page = await open(LOGIN_PAGE);
  page.window.eval("try { __zarvo.clavo = {}; } catch (e) {} try { __zarvo.clavo.getSubmittedForm = null; } catch (e) {}");
  assert.equal(typeof page.window.eval('__zarvo.clavo.getSubmittedForm'), 'function');
  assert.equal(page.window.eval('typeof submittedLogin'), 'undefined');
});
