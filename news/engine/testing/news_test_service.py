#!/usr/bin/env python3
"""Loopback news service for the news engine's tests. Python's standard library only.

    news_test_service.py <certificate folder>
    news_test_service.py --sample

The folder is what sdk/security/testing/make_test_certificates.sh makes. The service
listens on ephemeral ports of 127.0.0.1 and prints one JSON line naming them:

    {"api": p, "assets": p}

  api     the news API over HTTPS with the leaf for right.test (its chain ends in the
          test root, which tests trust)
  assets  pictures over plain HTTP, and the control paths below

It runs until its standard input closes (the test that started it ended) or it is killed.

With --sample it is a news service to look at, for `make run MODE=news`: both servers
plain HTTP, the catalogue on from the start with SAMPLE_COUNT articles of the shapes of
SAMPLE_SHAPES (a picture of its own colour from SAMPLE_COLOURS, a solid 120 x 90 picture,
or text alone), a tile template of white cards (SAMPLE_TILE) whose heights let the phone's
grid make rows of every kind from them, and categories named as a service names them, with
icons drawn in their colours (SAMPLE_CATEGORIES).

Every reply is scripted by the test: a path (without its query) of one server gets a list
of replies, used in order, the last one repeating. A path without a script answers 404.
A reply is a JSON object, every key optional:

  status   the status (200)
  body     the body as text (empty)
  headers  an object of extra header fields
  delay    seconds to wait before answering
  hold     a name: the answer waits until the test releases that name
  drop     true: close the connection without an answer
  webp     a picture made by cwebp as the body (Content-Type image/webp): {"width",
           "height", "alpha" (true: a transparent gradient), "colour" ([r, g, b]: that
           colour all over), "truncate" (keep only the first n bytes)}; the same object
           gives the same bytes on every reply

Every request is checked and logged with its Authorization, User-Agent and Cookie fields
(null when absent), so that tests see what each request carried.

A path without a script answers 404, unless the catalogue is on: then the service
answers as a news service does, with versions "18/<n>":

  api     /api/1.0/country_language/list   the pairs (de, de), (us, en), (br, pt), (pt, pt)
          /api/1.0/category/list           "top", "tech" and "local" of the pair asked for
                                           (country_language=cc:ll, else the first), each
                                           with colour icons of 24, 48 and 96 pixels and a
                                           mono one of 48 on the asset port; "local" has
                                           data: URLs instead
          /api/1.0/resource/fetch          the template named in "name"; the tiles ask for
                                           icons of 200, 96, 48 and 24 pixels
          /api/1.0/suggestions/list        the page asked for ("page") of the article list set
                                           with /_control/articles: {"started_at", "articles"};
                                           a page not set is empty
          /api/1.0/feedback/add            an empty body (accepted)
          /api/1.0/suggestions/article/<id>?kind=full&token=<token>
                                           the full content of an article of the list: its
                                           text and two figures, each an image on the asset
                                           port; 403 unless the token is the one the engine
                                           makes (below), 404 for an id not in the list
  assets  /assets/icons/<name>.png         a 1x1 PNG (with --sample, the category's icon)
          /assets/<spec>/<parameter or quality word>/<id>.webp, /assets/<ab>/<cd>/<id>.webp
                                           a picture (120 x 90), drawn and made with cwebp
                                           when the service starts
          /figures/<id>/<n>.webp           the same picture, as figure n of an article
          /fam/phoneGetOfflineAd.php       the ad network's offline-ad endpoint: the ad set
                                           with /_control/ads for the query's "site_id", else
                                           the network's no-ad document (<error>)
          /adimages/<name>                 a 1x1 PNG (an ad's picture)
          /pixel/<name>                    a tracking pixel: 200 with an empty body
          /pixel500/<name>                 a tracking pixel that fails: 500

The full-content token is the 8 hexadecimal digits of (title length & 0xff) << 24 |
(publication minute since 1970 & 0xffff) << 8 | (URL length & 0xff), followed by the MD5
of FULL_TEXT, the article id, "/" and those 8 digits. FULL_TEXT is the deployment's fixed
text the tests give the engine (NewsTestService::config()).

Every request to /api/1.0/feedback/add, scripted or not, is recorded decoded: its query
split into events at each "k", each event an object of its keys and decoded values.

Control paths, on the assets port:

  POST /_control/script   {"server": "api" or "assets", "path": ..., "replies": [...]}
  POST /_control/release  {"name": ...} lets the answers held under that name go
  POST /_control/catalogue {"version": n} turns the catalogue on with version 18/<n>
  POST /_control/articles {"started_at": n or null (left out of the replies), "pages":
                          {"<page>": [id, ...]}, "overrides": {"<id>": {key: value}}} sets
                          the article list; each id becomes an article of the catalogue's
                          form (title, url, category, feed, image, tracker), with its
                          overrides' keys replaced (null removes one); a key left out keeps
                          its value
  POST /_control/templates {"<name>": text, ...} the catalogue's template of each name
  POST /_control/ads      {"<site id>": ad, ...} the ad endpoint's answer per site, an ad
                          being {"kind": "image" | "text" | "error" | "malformed" |
                          "unsupported", "image": URL, "text", "click", "pixels": [URL, ...],
                          "status": n}; the articles' "ombrix" settings (see below)
                          are set with /_control/articles {"ombrix": {...} or null}
  GET  /_control/feedback JSON list of the feedback requests: {"query", "events"}
  POST /_control/reset    forgets every script, hold, logged request, article list and
                          feedback, and turns the catalogue off
  GET  /_control/log      JSON list of the requests received, in order: {"server",
                          "path" (with its query), "accept", "authorization",
                          "user_agent", "cookie" (each null when absent)}
"""

import base64
import calendar
import hashlib
import subprocess
import tempfile
import zlib
import struct
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
SCRIPTS = {}  # (server, path) -> [reply, ...]
LOG = []
HOLDS = {}  # name -> threading.Event
CATALOGUE = {"version": None}
ARTICLES = {"started_at": None, "pages": {}, "overrides": {}, "ombrix": None}
ADS = {}  # site id (text) -> ad
FULL_TEXT = "0123456789"
PICTURE = {"body": b""}  # made when the service starts
ASSETS_PORT = {"port": 0}
FEEDBACK = []

PNG = b""  # a 1x1 PNG, made with png_bytes() when the service starts
PAIRS = [("de", "Deutschland", "de", "Deutsch"), ("us", "United States", "en", "English"),
         ("br", "Brasil", "pt", "Português"), ("pt", "Portugal", "pt", "Português")]
# The tile: a program of the tile layout language, the category's icon (whose sizes the
# engine learns from the categoryicon call) over the title, as tall as they are.
TILE = ("w = width()\n"
        "i = 0\n"
        "{{if image}}i = image('{{: categoryicon(200, 96, 48, 24)}}', 6, 6, 24, 24, 24) + 6\n{{/if}}"
        "font('DejaVu Sans, sans-serif', 14, 700, 0)\n"
        "color(#ff202020)\n"
        "t = text('{{\\ title}}', 6, i + 6, w - 12)\n"
        "size(w, i + t + 12)\n")
# The article page, written by the engine at the size of the page picture it is for. The
# article flows through columns as wide as the page under a band that marks the page shown,
# one column a page; "#page-N" shows page N (1-based). getReport() answers once the page
# is laid out (the document complete, in a window of the size the page was written for)
# "?total=T&page=N&orientation=O" (O: 1 when the window is wider than tall, else 0),
# "&wait=1" while the full content is still to come, and "&full=" with the rectangle,
# alignment and title of the link to the whole article when the page shows it; a page
# that does not exist reports its number all the same (the reader refuses it), and before
# the layout the answer is empty. The page reports by itself after a fragment change, and
# once laid out when getReport() was asked too early, asking for
# "nuvex:/article-did-render-<id>.html" with that query and a counter ("n"), so that no
# answer of an earlier report is reused. The band's marks are squares of 12
# pixels, 4 apart, from (8, 14): the one of the page shown is white, the others pink.
# The link to the whole article keeps its place but is not drawn: the article view puts
# its own button, titled as the link, on the rectangle the report gives.
ARTICLE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8">
<style>
html, body { margin: 0; padding: 0; overflow: hidden; background: #ffffff; }
body { position: relative; width: {{: viewportWidth(100)}}px; height: {{: viewportHeight(100)}}px;
       font: 16px/22px "DejaVu Serif", serif; color: #202020; }
#band { position: absolute; left: 0; top: 0; right: 0; height: 40px; background: #c8102e; }
#marks { position: absolute; left: 8px; top: 14px; height: 12px; white-space: nowrap; font-size: 0; }
#marks span { display: inline-block; width: 12px; height: 12px; margin-right: 4px; background: #f09aa8; }
#marks span.shown { background: #ffffff; }
#frame { position: absolute; left: 0; top: 40px; right: 0; bottom: 0; overflow: hidden; }
#pages { box-sizing: border-box; width: 100%; height: 100%; padding: 0 12px;
         column-width: {{: viewportWidth(100)}}px; column-gap: 24px; column-fill: auto; }
h1 { font: bold 22px/28px "DejaVu Sans", sans-serif; margin: 12px 0 8px 0; }
.source { font: 13px/18px "DejaVu Sans", sans-serif; color: #707070; margin: 0 0 8px 0; }
figure { margin: 8px 0; break-inside: avoid; }
figure img { display: block; max-width: 100%; height: auto; }
figcaption { font: 12px/16px "DejaVu Sans", sans-serif; color: #707070; }
#tail { text-align: center; }
#full { font: bold 15px/22px "DejaVu Sans", sans-serif; visibility: hidden; }
</style></head>
<body><div id="band"><div id="marks"></div></div>
<div id="frame"><div id="pages">
<h1>{{: title}}</h1>
<p class="source">{{: feed.ombrix_ContentProvider}}</p>
{{> format(summary)}}
{{if full}}{{if full.available}}{{> full.content}}{{/if}}
{{if full.figure[0]}}<figure><img src="{{: full.figure[0].media["image"].url}}">
<figcaption>{{: full.figure[0].caption}}</figcaption></figure>{{/if}}
{{if full.figure[1]}}<figure><img src="{{: full.figure[1].media["image"].url}}">
<figcaption>{{: full.figure[1].caption}}</figcaption></figure>{{/if}}{{/if}}
<p id="tail">{{if url}}<a id="full" href="{{: url}}">Read the whole article</a>{{/if}}<span id="end">&#8203;</span></p>
</div></div>
<script>
var articleId = "{{\\ id}}";
var pageWidth = {{: viewportWidth(100)}}, pageHeight = {{: viewportHeight(100)}};
var waiting = {{if full}}{{if full.available}}false{{else}}true{{/if}}{{else}}false{{/if}};
var reports = 0;
var owed = false;  // getReport() was asked before the page was laid out

function askedPage() {
  var match = /^#page-([0-9]+)$/.exec(location.hash);
  return match ? parseInt(match[1], 10) : 1;
}

// Lays the article out, shows the page the fragment asks for and answers the page count.
function layOut() {
  var pages = document.getElementById("pages");
  var width = pages.offsetWidth;
  var end = document.getElementById("end").getBoundingClientRect();
  var start = pages.getBoundingClientRect();
  var total = Math.max(1, Math.floor((end.left - start.left) / width) + 1);
  var shown = Math.min(askedPage(), total);
  pages.style.transform = "translateX(" + (-(shown - 1) * width) + "px)";
  var marks = document.getElementById("marks");
  var text = "";
  for (var i = 1; i <= total; i++) text += i == shown ? '<span class="shown"></span>' : "<span></span>";
  marks.innerHTML = text;
  return total;
}

function rectText(r) {
  var open = "{", close = "}";
  return open + open + Math.round(r.left) + ", " + Math.round(r.top) + close + ", " + open +
         Math.round(r.width) + ", " + Math.round(r.height) + close + close;
}

// Laid out once complete in a window of the size the page was written for: the window
// may take that size only after the page has loaded.
function laidOut() {
  if (document.readyState != "complete") return false;
  return !pageWidth || !pageHeight || (window.innerWidth == pageWidth && window.innerHeight == pageHeight);
}

function report() {
  if (!laidOut()) return "";
  var total = layOut();
  var query = "?total=" + total + "&page=" + askedPage();
  if (window.innerWidth > 0 && window.innerHeight > 0)
    query += "&orientation=" + (window.innerWidth > window.innerHeight ? 1 : 0);
  if (waiting) query += "&wait=1";
  var link = document.getElementById("full");
  if (link) {
    var r = link.getBoundingClientRect();
    if (r.width > 0 && r.right > 0 && r.left < window.innerWidth)
      query += "&full=" + encodeURIComponent(rectText(r) + "|0.5|" + link.textContent);
  }
  return query;
}

function getReport() {
  var query = report();
  owed = !query;
  return query;
}

function tell() {
  var query = report();
  if (!query) return;
  owed = false;
  reports++;
  new Image().src = "nuvex:/article-did-render-" + encodeURIComponent(articleId) + ".html" + query + "&n=" + reports;
}

window.addEventListener("hashchange", tell);
window.addEventListener("resize", function () { if (owed) tell(); });
window.addEventListener("load", function () { if (owed) tell(); });
document.addEventListener("DOMContentLoaded", layOut);
</script></body></html>
"""
DEFAULT_TEMPLATES = {
    "article-box-simple": TILE,
    "article-box-preview": TILE,
    "article-preview": ARTICLE_PAGE,
}
TEMPLATES = dict(DEFAULT_TEMPLATES)
# The sample feed's articles, in the order the list gives them: "picture" ones with a
# picture of the usual shape, "wide" ones with a picture more than twice as wide as high,
# and "long" and "short" ones without a picture, with a summary and without. The order is
# one the phone's grid makes rows of every kind from: two pictures side by side, a picture
# beside a stack of a long and a short text, one wide picture across the feed, two texts
# side by side.
SAMPLE_SHAPES = ["picture", "picture", "picture", "long", "short", "long", "short", "picture", "picture", "wide",
                 "picture", "long", "short", "picture", "wide", "picture"]
SAMPLE_COUNT = len(SAMPLE_SHAPES)
# Far apart from one another and from the feed's grey and white.
SAMPLE_COLOURS = [(220, 40, 40), (40, 160, 60), (40, 80, 220), (240, 200, 30), (160, 50, 200), (30, 190, 200),
                  (250, 130, 20), (120, 70, 30), (240, 100, 170), (20, 110, 100), (130, 200, 40), (60, 40, 120),
                  (200, 160, 120), (90, 90, 200), (180, 30, 100), (100, 150, 160)]
SAMPLE_PICTURES = {}  # article id -> the webp body of its picture
SAMPLE_NAMES = {}  # category code -> its name, with --sample
SAMPLE_ICONS = {}  # icon file name without ".png" -> its PNG, with --sample
# The sample's categories: code, name, icon colour.
SAMPLE_CATEGORIES = [("top", "Top stories", (200, 16, 46)), ("tech", "Technology", (40, 80, 220)),
                     ("local", "Local", (40, 160, 60))]
# A tile of the sample: a white card with a gap of 4 pixels around it. A card with a
# picture is 320 pixels high whatever its width (the picture stretched across the card,
# 240 high, the title under it), so that the grid finds partners of its height; a card of
# text alone is 180 high with a summary and 140 without, so that one of each fills the
# stack beside a card with a picture, and a long and a short never stand side by side.
SAMPLE_TILE = ("w = width()\n"
               "color(#ffffffff)\n"
               "{{if image}}"
               "fill(4, 4, w - 4, 316)\n"
               "image('{{: picture(\"w120\", x, 120, 90).path}}', 4, 4, w - 4, w - 8, 240)\n"
               "font('DejaVu Sans, sans-serif', 26, 700, 0)\n"
               "color(#ff202020)\n"
               "text('{{\\ title}}', 14, 256, w - 14)\n"
               "size(w, 320)\n"
               "{{else}}"
               "fill(4, 4, w - 4, {{if summary}}176{{else}}136{{/if}})\n"
               "font('DejaVu Sans, sans-serif', 26, 700, 0)\n"
               "color(#ff202020)\n"
               "t = text('{{\\ title}}', 14, 16, w - 14)\n"
               "{{if summary}}font('DejaVu Sans, sans-serif', 22, 400, 0)\n"
               "color(#ff606060)\n"
               "text('{{\\ summary}}', 14, t + 28, w - 14)\n{{/if}}"
               "size(w, {{if summary}}180{{else}}140{{/if}})\n"
               "{{/if}}")


def article(identifier):
    properties = catalogue_article(identifier)
    for key, value in ARTICLES["overrides"].get(identifier, {}).items():
        if value is None:
            properties.pop(key, None)
        else:
            properties[key] = value
    return properties


def catalogue_article(identifier):
    return {"id": identifier, "title": "Article " + identifier, "url": "https://news.example/" + identifier,
            "summary": "About " + identifier, "date_published": "2026-01-01T08:30:00Z", "category": "tech",
            "image": {"url": "https://img.example/" + identifier + ".jpg", "width": 400, "height": 300},
            "feed": {"id": 7, "ombrix_ContentProvider": "Daily & Co", "ombrix_aggregator_id": 3,
                     "ombrix_site_id": 11},
            "full": True, "tracker": {"preview": "http://pixel.example/" + identifier}}


def article_page(query):
    page = (query.get("page") or ["0"])[0]
    reply = {"articles": [article(i) for i in ARTICLES["pages"].get(page, [])]}
    if ARTICLES["started_at"] is not None:
        reply["started_at"] = ARTICLES["started_at"]
    if ARTICLES["ombrix"] is not None:
        reply["ombrix"] = ARTICLES["ombrix"]
    return reply


def xml_text(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def ad_reply(query):
    """The offline-ad endpoint's answer for the site asked for, as (status, body)."""
    ad = ADS.get((query.get("site_id") or [""])[0])
    if ad is None or ad.get("kind") == "error":
        return 200, b"<?xml version=\"1.0\"?><error>no ad</error>"
    if ad.get("kind") == "malformed":
        return int(ad.get("status", 200)), b"<ad type=\"text\"><text>broken"
    kind = "banner" if ad.get("kind") == "unsupported" else ad.get("kind", "text")
    body = "<?xml version=\"1.0\"?><ad type=\"%s\">" % kind
    if kind == "image":
        body += ("<image><url>%s</url><alt>%s</alt><width>300</width><height>50</height></image>" %
                 (xml_text(ad.get("image", "")), xml_text(ad.get("text", "An ad"))))
    else:
        body += "<text>%s</text>" % xml_text(ad.get("text", "An ad"))
    body += "<clickurl>%s</clickurl>" % xml_text(ad.get("click", "http://click.example/"))
    if "pixels" in ad:
        body += "<pixels>%s</pixels>" % "".join("<pixel>%s</pixel>" % xml_text(p) for p in ad["pixels"])
    return int(ad.get("status", 200)), (body + "</ad>").encode()


def full_token(properties):
    published = properties.get("date_published")
    try:
        seconds = calendar.timegm(time.strptime(published, "%Y-%m-%dT%H:%M:%SZ")) if published else 0
    except ValueError:
        seconds = 0
    prefix = "%08x" % ((len(properties.get("title", "").encode()) & 0xff) << 24 |
                       ((seconds // 60) & 0xffff) << 8 | (len(properties.get("url", "").encode()) & 0xff))
    text = FULL_TEXT + properties["id"] + "/" + prefix
    return prefix + hashlib.md5(text.encode()).hexdigest()


def full_content(identifier, query):
    """The full-content reply of an article of the list, as (status, body)."""
    if not any(identifier in ids for ids in ARTICLES["pages"].values()):
        return 404, b"no such article"
    properties = article(identifier)
    if (query.get("kind") or [""])[0] != "full" or (query.get("token") or [""])[0] != full_token(properties):
        return 403, b"wrong token"
    base = "http://127.0.0.1:%d/figures/%s" % (ASSETS_PORT["port"], urllib.parse.quote(identifier, safe=""))
    figures = [{"media": [{"type": "image", "url": "%s/%d.webp" % (base, n), "width": 120, "height": 90}],
                "caption": "Figure %d of %s" % (n, identifier)} for n in range(2)]
    return 200, json.dumps({"content": "<p>Full text of %s</p>" % identifier, "figures": figures}).encode()


def feedback_events(query):
    events = []
    for key, value in urllib.parse.parse_qsl(query, keep_blank_values=True):
        if key == "k" or not events:
            events.append({})
        events[-1][key] = value
    return events


def catalogue_reply(server, path, query):
    """The catalogue's answer as (status, content type, body bytes), or None."""
    version = CATALOGUE["version"]
    if version is None:
        return None
    version = "18/%d" % version
    if server == "assets" and path.startswith("/assets/icons/") and path.endswith(".png"):
        return 200, "image/png", SAMPLE_ICONS.get(path[len("/assets/icons/"):-len(".png")], PNG)
    if server == "assets" and path.startswith(("/assets/", "/figures/")) and path.endswith(".webp"):
        identifier = urllib.parse.unquote(path.rsplit("/", 1)[-1][:-len(".webp")])
        return 200, "image/webp", SAMPLE_PICTURES.get(identifier, PICTURE["body"])
    if server == "assets" and path == "/fam/phoneGetOfflineAd.php":
        status, body = ad_reply(query)
        return status, "text/xml", body
    if server == "assets" and path.startswith("/adimages/"):
        return 200, "image/png", PNG
    if server == "assets" and path.startswith("/pixel/"):
        return 200, "image/gif", b""
    if server == "assets" and path.startswith("/pixel500/"):
        return 500, "text/plain", b"pixel failed"

    if server != "api":
        return None
    if path == "/api/1.0/country_language/list":
        countries = [{"country": {"code": c, "name": cn}, "language": {"code": l, "name": ln}}
                     for c, cn, l, ln in PAIRS]
        return 200, "application/json", json.dumps({"countries": countries, "version": version}).encode()
    if path == "/api/1.0/category/list":
        pair = (query.get("country_language") or ["de:de"])[0]
        data = "data:image/png;base64," + base64.b64encode(PNG).decode()
        categories = []
        for code in ("top", "tech", "local"):
            # The sample's icons are files all, drawn for each category.
            inline = code == "local" and not SAMPLE_ICONS
            icons = [{"url": data if inline else "icons/%s-%d.png" % (code, size),
                      "width": size, "height": size} for size in (24, 48, 96)]
            icons.append({"url": data + "#mono" if inline else "icons/icon-mono-%s.png" % code,
                          "width": 48, "height": 48, "filename": "icon-mono-%s.png" % code})
            # The sample names its categories as a service does; the tests' names tell the
            # edition they were asked for.
            name = SAMPLE_NAMES.get(code) or "%s (%s)" % (code, pair)
            categories.append({"code": code, "name": name, "icons": icons})
        return 200, "application/json", json.dumps({"categories": categories, "version": version}).encode()
    if path == "/api/1.0/resource/fetch":
        name = (query.get("name") or [""])[0]
        if name not in TEMPLATES:
            return 404, "text/plain", b"no such template"
        return 200, "application/json", json.dumps({"content": TEMPLATES[name], "version": version}).encode()
    if path == "/api/1.0/suggestions/list":
        return 200, "application/json", json.dumps(article_page(query)).encode()
    if path == "/api/1.0/feedback/add":
        return 200, "text/plain", b""
    if path.startswith("/api/1.0/suggestions/article/"):
        identifier = urllib.parse.unquote(path[len("/api/1.0/suggestions/article/"):])
        status, body = full_content(identifier, query)
        return status, "application/json" if status == 200 else "text/plain", body
    return None


WEBP_CACHE = {}  # json of the webp object -> bytes


def png_bytes(width, height, alpha, colour=None):
    """A gradient picture as PNG: red across, green down, blue in stripes, or one colour
    (R, G, B) all over; with alpha the opacity falls from left to right."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            if colour:
                pixel = list(colour)
            else:
                pixel = [x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), 200 if (x // 8) % 2 else 40]
            if alpha:
                pixel.append(255 - x * 255 // max(width - 1, 1))
            rows.extend(pixel)
    return png_file(width, height, alpha, rows)


def icon_png(size, colour):
    """A category icon: a disc of the colour, with a white square in its middle, on a
    transparent ground, as PNG."""
    rows = bytearray()
    middle, radius = (size - 1) / 2, size * 0.45
    for y in range(size):
        rows.append(0)
        for x in range(size):
            inside = (x - middle) ** 2 + (y - middle) ** 2 <= radius ** 2
            centre = abs(x - middle) <= size * 0.15 and abs(y - middle) <= size * 0.15
            rows.extend((255, 255, 255, 255) if centre else tuple(colour) + (255,) if inside else (0, 0, 0, 0))
    return png_file(size, size, True, rows)


def png_file(width, height, alpha, rows):
    """The PNG of the rows (each a filter byte, then RGB or, with alpha, RGBA pixels)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows))) +
            chunk(b"IEND", b""))


def webp_bytes(options):
    """The body of a "webp" reply; see the module's comment."""
    key = json.dumps(options, sort_keys=True)
    with LOCK:
        if key in WEBP_CACHE:
            return WEBP_CACHE[key]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.png")
        target = os.path.join(folder, "out.webp")
        with open(source, "wb") as f:
            colour = tuple(options["colour"]) if options.get("colour") else None
            f.write(png_bytes(int(options.get("width", 64)), int(options.get("height", 48)), bool(options.get("alpha")),
                              colour))
        subprocess.run(["cwebp", "-quiet", "-q", "90", source, "-o", target], check=True)
        with open(target, "rb") as f:
            body = f.read()
    if options.get("truncate") is not None:
        body = body[:int(options["truncate"])]
    with LOCK:
        WEBP_CACHE[key] = body
    return body


def request_fields(headers):
    """What a request carried that the tests check."""
    return {"accept": headers.get("Accept"), "authorization": headers.get("Authorization"),
            "user_agent": headers.get("User-Agent"), "cookie": headers.get("Cookie")}


def hold_event(name):
    with LOCK:
        return HOLDS.setdefault(name, threading.Event())


def next_reply(server, path):
    with LOCK:
        replies = SCRIPTS.get((server, path))
        if not replies:
            return None
        return replies.pop(0) if len(replies) > 1 else replies[0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_name_ = "api"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def control(self, method):
        path = urllib.parse.urlsplit(self.path).path
        length = int(self.headers.get("Content-Length") or 0)
        request = json.loads(self.rfile.read(length) or b"{}") if method == "POST" else {}
        if method == "GET" and path == "/_control/log":
            with LOCK:
                body = json.dumps(LOG).encode()
            return self.answer(200, body, [("Content-Type", "application/json")])
        if method == "POST" and path == "/_control/script":
            with LOCK:
                SCRIPTS[(request["server"], request["path"])] = list(request["replies"])
            return self.answer(200, b"ok")
        if method == "POST" and path == "/_control/release":
            hold_event(request["name"]).set()
            return self.answer(200, b"ok")
        if method == "POST" and path == "/_control/catalogue":
            with LOCK:
                CATALOGUE["version"] = int(request["version"])
            return self.answer(200, b"ok")
        if method == "POST" and path == "/_control/articles":
            with LOCK:
                if "started_at" in request:
                    ARTICLES["started_at"] = request["started_at"]
                if "pages" in request:
                    ARTICLES["pages"] = {str(k): list(v) for k, v in request["pages"].items()}
                if "overrides" in request:
                    ARTICLES["overrides"] = dict(request["overrides"])
                if "ombrix" in request:
                    ARTICLES["ombrix"] = request["ombrix"]
            return self.answer(200, b"ok")
        if method == "POST" and path == "/_control/templates":
            with LOCK:
                TEMPLATES.update({str(k): str(v) for k, v in request.items()})
            return self.answer(200, b"ok")
        if method == "POST" and path == "/_control/ads":
            with LOCK:
                ADS.clear()
                ADS.update({str(k): v for k, v in request.items()})
            return self.answer(200, b"ok")
        if method == "GET" and path == "/_control/feedback":
            with LOCK:
                body = json.dumps(FEEDBACK).encode()
            return self.answer(200, body, [("Content-Type", "application/json")])
        if method == "POST" and path == "/_control/reset":
            with LOCK:
                CATALOGUE["version"] = None
                ARTICLES["started_at"] = None
                ARTICLES["pages"] = {}
                ARTICLES["overrides"] = {}
                ARTICLES["ombrix"] = None
                ADS.clear()
                TEMPLATES.clear()
                TEMPLATES.update(DEFAULT_TEMPLATES)
                FEEDBACK.clear()
                SCRIPTS.clear()
                LOG.clear()
                for event in HOLDS.values():
                    event.set()
                HOLDS.clear()
            return self.answer(200, b"ok")
        return self.answer(404, b"no such control")

    def serve(self, method):
        if self.server_name_ == "assets" and self.path.startswith("/_control/"):
            return self.control(method)
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        with LOCK:
            LOG.append(dict({"server": self.server_name_, "path": self.path}, **request_fields(self.headers)))
            if self.server_name_ == "api" and path == "/api/1.0/feedback/add":
                FEEDBACK.append({"query": split.query, "events": feedback_events(split.query)})
        reply = next_reply(self.server_name_, path)
        if reply is None:
            with LOCK:
                answer = catalogue_reply(self.server_name_, path, urllib.parse.parse_qs(split.query))
            if answer is None:
                return self.answer(404, ("no script for " + path).encode())
            status, content_type, body = answer
            return self.answer(status, body, [("Content-Type", content_type)])
        if reply.get("delay"):
            threading.Event().wait(float(reply["delay"]))
        if reply.get("hold"):
            hold_event(reply["hold"]).wait(120)
        if reply.get("drop"):
            self.close_connection = True
            return
        headers = list(reply.get("headers", {}).items())
        body = reply.get("body", "").encode()
        if reply.get("webp"):
            body = webp_bytes(reply["webp"])
            headers.append(("Content-Type", "image/webp"))
        self.answer(int(reply.get("status", 200)), body, headers)

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_server(name, context=None):
    handler = type(name + "Handler", (Handler,), {"server_name_": name})
    server = Server(("127.0.0.1", 0), handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def sample():
    """The sample service's catalogue, articles, pictures, icons and tile template."""
    # Counted from 1, as the titles are: "Sample story 1" is "About sample1".
    ids = ["sample%d" % (i + 1) for i in range(SAMPLE_COUNT)]
    CATALOGUE["version"] = 1
    ARTICLES["started_at"] = 1767225000
    ARTICLES["pages"] = {"0": ids}
    overrides = {}
    for n, (identifier, shape) in enumerate(zip(ids, SAMPLE_SHAPES)):
        article = {"title": "Sample story %d" % (n + 1)}
        if shape == "wide":
            article["image"] = {"url": "https://img.example/%s.jpg" % identifier, "width": 1280, "height": 600}
        elif shape in ("long", "short"):
            article["image"] = None
            article["summary"] = "A story told in words alone, without a picture." if shape == "long" else None
        overrides[identifier] = article
        if shape in ("picture", "wide"):
            SAMPLE_PICTURES[identifier] = webp_bytes({"width": 120, "height": 90, "colour": SAMPLE_COLOURS[n]})
    ARTICLES["overrides"] = overrides
    for code, name, colour in SAMPLE_CATEGORIES:
        SAMPLE_NAMES[code] = name
        for size in (24, 48, 96):
            SAMPLE_ICONS["%s-%d" % (code, size)] = icon_png(size, colour)
        SAMPLE_ICONS["icon-mono-" + code] = icon_png(48, (150, 150, 150))
    TEMPLATES["article-box-simple"] = SAMPLE_TILE
    TEMPLATES["article-box-preview"] = SAMPLE_TILE


def main():
    global PNG
    PNG = png_bytes(1, 1, False, (200, 200, 200))
    if sys.argv[1:] == ["--sample"]:
        api = make_server("api")
        sample()
    else:
        folder = sys.argv[1]
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "right-chain.pem"), os.path.join(folder, "right.key"))
        api = make_server("api", context)
    assets = make_server("assets")
    ASSETS_PORT["port"] = assets.server_address[1]
    PICTURE["body"] = webp_bytes({"width": 120, "height": 90})
    print(json.dumps({"api": api.server_address[1], "assets": assets.server_address[1]}), flush=True)
    sys.stdin.read()  # until the test's end closes it
    os._exit(0)


if __name__ == "__main__":
    main()
