#!/usr/bin/env python3
"""Checks pages the response filter changed, with html5lib (an HTML parser that builds
trees as browsers do): each "<n>.out.html" must parse into the tree of "<n>.in.html" plus
one script element, the page script's, in the head.

usage: check_injection.py DIR COUNT
"""
import sys

import html5lib

MARK = "window.__zarvo"


def parse(path):
    with open(path, "rb") as f:
        # Latin-1: both files decode the same way whatever bytes they hold.
        return html5lib.parse(f.read().decode("latin-1"), treebuilder="dom", namespaceHTMLElements=False)


def drop_blank_text(node):
    for child in list(node.childNodes):
        if child.nodeType == child.TEXT_NODE and not child.data.strip():
            node.removeChild(child)
        else:
            drop_blank_text(child)


def main():
    directory, count = sys.argv[1], int(sys.argv[2])
    failures = []
    for n in range(count):
        before = parse(f"{directory}/{n}.in.html")
        after = parse(f"{directory}/{n}.out.html")
        ours = [s for s in after.getElementsByTagName("script")
                if any(MARK in (c.data or "") for c in s.childNodes if c.nodeType == c.TEXT_NODE)]
        if len(ours) != 1:
            failures.append(f"page {n}: {len(ours)} page scripts")
            continue
        if ours[0].parentNode.tagName != "head":
            failures.append(f"page {n}: the page script is in <{ours[0].parentNode.tagName}>, not in the head")
        ours[0].parentNode.removeChild(ours[0])
        drop_blank_text(before)
        drop_blank_text(after)
        if before.toxml() != after.toxml():
            failures.append(f"page {n}: the page changed:\n  {before.toxml()}\n  {after.toxml()}")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
