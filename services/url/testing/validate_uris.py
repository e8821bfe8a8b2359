#!/usr/bin/python3
"""Checks URIs against RFC 3986 with the rfc3986 package (Debian python3-rfc3986).

Reads one URI a line from standard input and prints each line that is not an absolute URI
with a host whose every component is well formed, with the reason. The package's own
validator checks the scheme, host, port and user information; its component matchers are
anchored only at the start, so path, query and fragment are matched here in full against
the package's ABNF patterns. Exit status 0 when every line passed.
"""
import re
import sys

import rfc3986
from rfc3986 import abnf_regexp, misc, validators

PCHAR = abnf_regexp.PCHAR
PATH = re.compile("(/%s*)*" % PCHAR)
QUERY_OR_FRAGMENT = re.compile("(%s|[/?])*" % PCHAR)

validator = (validators.Validator()
             .require_presence_of("scheme", "host")
             .check_validity_of("scheme", "userinfo", "host", "port", "path", "query", "fragment"))

failed = 0
for line in sys.stdin:
    uri = line.rstrip("\n")
    reason = None
    try:
        # Split as RFC 3986 appendix B does; uri_reference would escape what it finds.
        ref = rfc3986.URIReference(encoding="utf-8", **misc.URI_MATCHER.match(uri).groupdict())
        validator.validate(ref)
        if ref.path and not PATH.fullmatch(ref.path):
            reason = "path"
        elif ref.query is not None and not QUERY_OR_FRAGMENT.fullmatch(ref.query):
            reason = "query"
        elif ref.fragment is not None and not QUERY_OR_FRAGMENT.fullmatch(ref.fragment):
            reason = "fragment"
    except Exception as error:  # the validator's errors name the component
        reason = type(error).__name__ + " " + str(error)
    if reason:
        failed += 1
        print("%s\t%s" % (uri, reason))
sys.exit(1 if failed else 0)
