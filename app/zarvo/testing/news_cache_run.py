#!/usr/bin/env python3
"""The news engine at launch, headless, in a home whose news cache an earlier run filled.

    news_cache_run.py ZARVO OUT_DIR

The home's news cache holds the country and language pairs, the category list of one
edition and the tile and page templates of one version. zarvo must log that it made the
news engine over that folder and read the cache back (every entry found, the pairs known),
and remove or change none of the entries, even when the engine, told of the machine's
network at the start-up load, asks the news hosts (listening sockets of this script, named
in the home's user defaults, that close every connection unanswered). Exits 1 with the
reason on the first check that fails.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402
from support import Listener, fail, fresh_news_home, write_defaults  # noqa: E402

COUNTRIES = ('[{"country": {"code": "de", "name": "Deutschland"}, "language": {"code": "de", "name": "Deutsch"}},'
             ' {"country": {"code": "us", "name": "United States"}, "language": {"code": "en", "name": "English"}}]')
TILE = "<box>{{: title}}</box>"
PAGE = "<html>{{: title}}</html>"
CATEGORIES = ('{"categories": [{"code": "top", "name": "Top", "icons": []},'
              ' {"code": "tech", "name": "Tech", "icons": []}], "version": "18/3"}')
FIXTURE = {
    "countries_en_18%2F2": COUNTRIES,
    "template_article-box-simple_en_18%2F7": TILE,
    "template_article-box-preview_en_18%2F7": TILE,
    "template_article-preview_en_18%2F7": PAGE,
    "categories_top_loc_en_de_de_18": CATEGORIES,
}


def main():
    zarvo, out = support.headless_arguments("usage: news_cache_run.py ZARVO OUT_DIR")
    home, cache = fresh_news_home(out)
    for name, contents in FIXTURE.items():
        with open(os.path.join(cache, name), "w") as f:
            f.write(contents)

    hosts = {key: Listener() for key in ("NewsAPIHost", "NewsAssetHost", "NewsAdHost")}
    write_defaults(home, {key: f"127.0.0.1:{listener.port}" for key, listener in hosts.items()})

    shot = os.path.join(out, "news-cache.png")
    run = subprocess.run([zarvo, "--home", home, "--headless", "--screenshot", shot], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=120)
    log = run.stdout.decode("utf-8", "replace")
    if run.returncode != 0:
        fail(f"zarvo ended with {run.returncode}", log)
    made = f"News: the news engine is made over the cache folder {os.path.realpath(cache)}"
    if made not in log and f"News: the news engine is made over the cache folder {cache}" not in log:
        fail("no log line says the news engine was made over the home's news cache", log)
    read = f"News: the news engine read its cache: {len(FIXTURE)} entries found, 2 editions known"
    if read not in log:
        fail(f"the log does not say: {read}", log)
    for name, contents in FIXTURE.items():
        path = os.path.join(cache, name)
        if not os.path.exists(path):
            fail(f"the cache entry {name} was removed", log)
        with open(path) as f:
            if f.read() != contents:
                fail(f"the cache entry {name} was changed", log)
    asked = sum(listener.connections for listener in hosts.values())
    print(f"news cache run: {len(FIXTURE)} entries read back and kept; the news hosts were asked {asked} times")


if __name__ == "__main__":
    main()
