#!/usr/bin/env python3
"""zarvo never reaches into the files a link leads to, headless, in the Normal mode.

    own_folders_run.py BUILD_DIR OUT_DIR

A person may put a symbolic link where one of zarvo's folders belongs (caches kept on
another disk). For every folder zarvo empties, removes from, renames over or changes the
mode of, a home of its own has that folder made a link to a folder of someone else's: a
letter, a folder of photos with a folder inside, and files named as zarvo names its own
there, each with its own mode. zarvo starts on the start page's news page, fed by the sample
news service (plain HTTP on loopback), is handed a page of the loopback test server, and
is stopped with SIGTERM once the page has loaded and the news cache holds the service's
news; then it starts again in the same home, is handed a second page and stopped again.
After both, everything the link leads to must be as it was (names, kinds, modes and
bytes), the link itself kept beside the folder (except where zarvo's own link belongs),
both runs ended with status 0 and logged that the link was moved aside. In the home whose
news cache folder or tabs folder was a link, the session and the news must still work: the
second start restores the first run's tabs, and reads back the news the first one cached.

Beside them, a home whose tabs folder is a real one, the browser's own, into which a person
put a letter and a folder of photos: after the same two runs the person's files are all
there as they were, each run logged once that it left each of them alone, and the second
start restored the first run's tabs.

Exits 1 naming the row and what failed; prints one line per row.
"""
import concurrent.futures
import json
import os
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import BUNDLE_ID, ROOT, update_defaults  # noqa: E402

# A name as the session names a tab file.
TAB_LIKE = "0E2A61C4-3B9F-4D7A-8C55-1F0D9E6B7A21"
BASE = "Library/Application Support/" + BUNDLE_ID
CACHES = "Library/Caches/" + BUNDLE_ID

# What becomes of the person's link: moved aside beside the folder (logged) as the run
# opens the folder; replaced, where zarvo keeps a link of its own; or, for a folder the
# runs may not need, left in its place untouched or moved aside.
MOVED, REPLACED, UNUSED_OR_MOVED = "moved", "replaced", "unused or moved"
# Every folder zarvo empties, removes from, renames over or changes the mode of, with the
# names zarvo gives its own files there (the target holds files of those names too).
ROWS = [
    (CACHES + "/news", ["articles", "feedback", "thumb_1", "categories_top_loc_en_18", "article-1.html"], MOVED),
    (BASE + "/tabs", [TAB_LIKE, TAB_LIKE + ".saving-Ab12Cd"], MOVED),
    (BASE, ["session", "sessionWD", "version", "cookieBackup", "tabs"], MOVED),
    ("Library/Application Support", [BUNDLE_ID], MOVED),
    (CACHES, ["news", "cache", "news-cookies"], MOVED),
    ("Library/Caches", [BUNDLE_ID], MOVED),
    ("Documents", ["pellix.ini", "bootstage.txt", "datastore.ini", "tmp.ini", "history.db", "favorites.db"], MOVED),
    ("Documents/tmp_downloads", ["download.bin"], MOVED),
    ("Documents/ds", ["1", "2"], UNUSED_OR_MOVED),
    ("Documents/savedpages", ["1.webarchive"], UNUSED_OR_MOVED),
    ("Documents/themes", ["a.theme", "a.png.saving-Ab12Cd"], MOVED),
    ("Library/ZIncognitoLocalStorage", ["localstorage.db"], MOVED),
    ("Library/ZPublicLocalStorage", ["localstorage.db"], MOVED),
    ("Library/ZarvoLocalStorage", ["localstorage.db"], REPLACED),
    ("Library/Cookies", ["cookies.archive"], MOVED),
    ("Library/Keychains", ["keychain.plist"], MOVED),
    ("tmp", ["snapshot-1.png", "history1.png"], MOVED),
]
# The rows whose session and news must be seen working.
WORKING_ROWS = {CACHES + "/news", BASE + "/tabs"}

# How long a run may take to load its page and the news, and to end once stopped.
LOAD_WAIT = 240
END_WAIT = 60
# Homes run side by side, at most this many at once.
PARALLEL = 4


def make_foreign(folder, names):
    """Someone else's files: a letter, photos in a folder with a folder inside, and files
    named as zarvo names its own, each with a mode of its own."""
    os.makedirs(os.path.join(folder, "photos", "2019"))
    for path, text, mode in [("letter.txt", "Dear friend,\nthese are my own words.\n", 0o640),
                             ("photos/beach.jpg", "\xff\xd8 a picture", 0o644),
                             ("photos/2019/cake.jpg", "another picture", 0o600)]:
        with open(os.path.join(folder, path), "w") as f:
            f.write(text)
        os.chmod(os.path.join(folder, path), mode)
    for name in names:
        with open(os.path.join(folder, name), "w") as f:
            f.write("mine, not the browser's: " + name)
        os.chmod(os.path.join(folder, name), 0o644)
    os.chmod(os.path.join(folder, "photos"), 0o750)
    os.chmod(folder, 0o755)


def tree(folder):
    """The whole tree: path, kind, mode and bytes (a link: what it leads to), links never
    followed."""
    entries = []
    for top, folders, files in os.walk(folder):
        for name in sorted(folders + files) + ([""] if top == folder else []):
            path = os.path.join(top, name) if name else top
            st = os.lstat(path)
            mode = oct(stat.S_IMODE(st.st_mode))
            relative = os.path.relpath(path, folder)
            if stat.S_ISLNK(st.st_mode):
                entries.append((relative, "link", os.readlink(path)))
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    entries.append((relative, "file", mode, f.read()))
            else:
                entries.append((relative, "folder" if stat.S_ISDIR(st.st_mode) else "other", mode))
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(top, f))]
    return sorted(entries)


def start_servers():
    pages, page_port = support.test_page_server()
    news = subprocess.Popen([sys.executable, os.path.join(ROOT, "news", "engine", "testing", "news_test_service.py"),
                             "--sample"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    ports = json.loads(news.stdout.readline())
    return [pages, news], page_port, ports


def news_entries(home):
    folder = os.path.join(home, CACHES, "news")
    if os.path.islink(folder) or not os.path.isdir(folder):
        return []
    return [name for name in os.listdir(folder) if name.startswith("categories_") or name == "articles"]


def run_once(zarvo, home, url, log_path):
    """One launch on the news page with the page handed over, stopped once the page has
    loaded and the news cache holds news; its status, its log, and what it waited for but
    never saw."""
    command = [zarvo, "--home", home, "--headless", "--open", "zarvo:startpage?news", "--url", url]
    with open(log_path, "wb") as log:
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + LOAD_WAIT
        missing = "the page's load and the news"
        while process.poll() is None and time.monotonic() < deadline:
            with open(log_path, "rb") as f:
                loaded = b"root controller: a page load finished" in f.read()
            news = bool(news_entries(home))
            if loaded and news:
                missing = None
                break
            missing = " and ".join(what for what, seen in [("the page's load", loaded), ("the news", news)] if not seen)
            time.sleep(0.2)
        status = support.stop(process, END_WAIT)
        if status is None:
            status = "no end within %d s of SIGTERM" % END_WAIT
    with open(log_path, errors="replace") as f:
        return status, f.read(), missing


def restored_tabs(log):
    for line in log.splitlines():
        if "session: restored; tabs now: " in line:
            return int(line.rsplit(" ", 1)[1])
    return None


def make_home(where, news_ports):
    """A Normal-mode home under `where` whose news hosts are the sample service's."""
    home = os.path.join(where, "home")
    os.makedirs(where)
    host = lambda port: "127.0.0.1:%d" % port  # noqa: E731
    update_defaults(home, {"Settings_CompressionMode": 1, "NewsAPIHost": host(news_ports["api"]),
                           "NewsAssetHost": host(news_ports["assets"]), "NewsAdHost": host(news_ports["assets"])})
    os.chmod(home, 0o700)
    return home


def run_twice(zarvo, home, where, page_port, after_run):
    """The two launches, each handed its page and stopped; `after_run(run, log)` answers what
    went wrong with the home after a run. Answers the problems and the two logs."""
    problems, logs = [], []
    for run, page in enumerate(["sample?run=1", "sample/next?run=2"]):
        status, log, missing = run_once(zarvo, home, "http://127.0.0.1:%d/%s" % (page_port, page),
                                        os.path.join(where, "log-%d.txt" % run))
        logs.append(log)
        if status != 0:
            problems.append("run %d ended with %s" % (run + 1, status))
        if missing:
            problems.append("run %d did not see %s within %d s" % (run + 1, missing, LOAD_WAIT))
        problems += after_run(run + 1, log)
        if problems:
            break
    return problems, logs


def second_start_restored(logs, problems):
    restored = restored_tabs(logs[1])
    if restored is None or restored < 2:
        problems.append("the second start restored %s tabs, not the first run's two" % restored)


def failure(what, problems, logs):
    if not problems:
        return None
    return "%s: %s\n--- first run ---\n%s\n--- second run ---\n%s" % (
        what, "; ".join(problems), logs[0][-6000:] if logs else "", logs[1][-6000:] if len(logs) > 1 else "")


def run_row(zarvo, out, number, row, page_port, news_ports):
    folder, names, fate = row
    where = os.path.join(out, "row-%02d" % number)
    home = make_home(where, news_ports)
    target = os.path.join(where, "target")
    make_foreign(target, names)
    before = tree(target)
    link = os.path.join(home, folder)
    os.makedirs(os.path.dirname(link), exist_ok=True)
    os.symlink(target, link)

    problems, logs = run_twice(zarvo, home, where, page_port, lambda run, log: [] if tree(target) == before else
                               ["run %d changed what the link leads to" % run])
    if not problems:
        aside = link + ".link"
        moved = os.path.islink(aside) and os.readlink(aside) == target
        untouched = os.path.islink(link) and os.readlink(link) == target
        if fate == MOVED and not moved:
            problems.append("the person's link was not kept beside the folder as %s" % aside)
        if fate == MOVED and untouched:
            problems.append("the folder is still the person's link")
        if fate == UNUSED_OR_MOVED and not (moved or untouched):
            problems.append("the person's link is gone")
        if fate == MOVED and link + " is a link to " + target not in logs[0]:
            problems.append("the first run did not log the link it moved aside")
    if not problems and folder in WORKING_ROWS:
        second_start_restored(logs, problems)
        if "News: the news engine read its cache: 0 entries" in logs[1] or \
                "News: the news engine read its cache:" not in logs[1]:
            problems.append("the second start read no news back from the cache")
    return failure(folder, problems, logs)


def run_real_tabs_folder(zarvo, out, page_port, news_ports):
    """The two runs in a home whose real tabs folder holds a person's files; a failure's
    text, or None."""
    where = os.path.join(out, "real-tabs-folder")
    home = make_home(where, news_ports)
    tabs = os.path.join(home, BASE, "tabs")
    os.makedirs(tabs, mode=0o700)
    make_foreign(tabs, [])
    os.chmod(tabs, 0o700)
    theirs = lambda: [entry for entry in tree(tabs) if entry[0] == "letter.txt" or entry[0].startswith("photos")]  # noqa: E731
    before = theirs()

    def after_run(run, log):
        problems = []
        if theirs() != before:
            problems.append("run %d did not leave the person's files in the tabs folder as they were" % run)
        for name in ("letter.txt", "photos"):
            said = log.count("session: %s/%s is no tab file; it is left alone" % (tabs, name))
            if said != 1:
                problems.append("run %d said %d times that it left %s alone, not once" % (run, said, name))
        return problems

    problems, logs = run_twice(zarvo, home, where, page_port, after_run)
    if not problems:
        second_start_restored(logs, problems)
    return failure("the real tabs folder", problems, logs)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: own_folders_run.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    support.under_display()
    zarvo = support.zarvo_program(build)
    support.fresh_folder(out)
    servers, page_port, news_ports = start_servers()
    failures = []
    try:
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            futures = {pool.submit(run_row, zarvo, out, number, row, page_port, news_ports): row[0]
                       for number, row in enumerate(ROWS)}
            futures[pool.submit(run_real_tabs_folder, zarvo, out, page_port, news_ports)] = \
                "a person's files in the real " + BASE + "/tabs"
            for future in concurrent.futures.as_completed(futures):
                failure = future.result()
                print("own folders run: %s: %s" % (futures[future], "FAILED" if failure else "left as it was"),
                      flush=True)
                if failure:
                    failures.append(failure)
    finally:
        for server in servers:
            server.stdin.close()
            server.wait()
    if failures:
        for failure in failures:
            print("own folders run: " + failure, file=sys.stderr)
        sys.exit(1)
    print("own folders run: every target was left as it was over %d homes" % (len(ROWS) + 1))


if __name__ == "__main__":
    main()
