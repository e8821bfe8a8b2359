#!/usr/bin/env python3
"""The checks gen_vm_entry.py makes of the export table: each broken table stops the
generation with the line that breaks it; the real table passes."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_vm_entry.py")
TABLE = os.path.join(HERE, "vm_exports.def")


def generate(table_text, listing=True):
    with tempfile.TemporaryDirectory() as out:
        path = os.path.join(out, "table.def")
        with open(path, "w", encoding="utf-8") as f:
            f.write(table_text)
        args = [sys.executable, GENERATOR, path, out] + (["--list"] if listing else [])
        done = subprocess.run(args, capture_output=True, text=True)
        header = os.path.join(out, "bindings", "vm_entry.h")
        text = open(header, encoding="utf-8").read() if os.path.exists(header) else ""
        return done.returncode, done.stderr, text


def real_table():
    with open(TABLE, encoding="utf-8") as f:
        return f.read()


class TableChecks(unittest.TestCase):
    def test_the_real_table_passes(self):
        status, problem, header = generate(real_table(), listing=False)
        self.assertEqual((status, problem), (0, ""))
        # Every export but the 36 the runtime calls through its own entries.
        self.assertEqual(header.count("  static "), 259 - 36)
        self.assertIn("static void nativeui_api_NativeUIBrowser_onTap(int32_t a0, int32_t a1, dovra_ref_t receiver);",
                      header)
        self.assertNotIn("metaRefresh", header)

    def test_an_export_the_runtime_calls_has_no_method(self):
        rows = ['DOVRA_EXPORT(0, dovra_util_timerExpired, "none", "", entry)',
                'DOVRA_EXPORT(1, mobile_api_oomSignalled, "none", "int", direct)',
                'DOVRA_EXPORT(2, mobile_api_exit, "none", "", none)']
        status, problem, header = generate("\n".join(rows) + "\n", listing=False)
        self.assertEqual((status, problem), (0, ""))
        self.assertNotIn("timerExpired", header)
        self.assertIn("static void mobile_api_oomSignalled(int32_t a0);", header)
        self.assertIn("static void mobile_api_exit();", header)

    def test_broken_tables_stop_with_their_line(self):
        first = 'DOVRA_EXPORT(0, component_web_vark_api_NativeVARKBrowserListener_metaRefresh, "none", ' \
                '"String int int receiver", entry)'
        cases = [
            ("an index out of order", first.replace("(0,", "(1,"), "out of order"),
            ("an unknown argument kind", first.replace("String int", "char int"), "unknown argument kind char"),
            ("an unknown result kind", first.replace('"none"', '"float"'), "unknown result kind float"),
            ("the receiver not last", first.replace("String int int receiver", "receiver String int int"),
             "receiver must come last"),
            ("an interface method without a receiver", first.replace(" receiver", ""), "must take a receiver"),
            ("a receiver outside an interface",
             'DOVRA_EXPORT(0, mobile_api_exit, "none", "receiver", none)', "must not take a receiver"),
            ("a line that is no row", "DOVRA_EXPORT(0, broken)", "not an export row"),
        ]
        for name, row, message in cases:
            with self.subTest(name):
                status, problem, _ = generate("// comment\n" + row + "\n")
                self.assertEqual(status, 1)
                self.assertIn("table.def:2:", problem)
                self.assertIn(message, problem)


if __name__ == "__main__":
    unittest.main()
