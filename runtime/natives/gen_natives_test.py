#!/usr/bin/env python3
"""The checks gen_natives.py makes of the native id table: each broken table stops the
generation with the line that breaks it; the real table passes."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_natives.py")
TABLE = os.path.join(HERE, "vm_natives.def")


def generate(table_text):
    with tempfile.TemporaryDirectory() as out:
        path = os.path.join(out, "table.def")
        with open(path, "w", encoding="utf-8") as f:
            f.write(table_text)
        done = subprocess.run([sys.executable, GENERATOR, path, "runtime", out, "--list"], capture_output=True,
                              text=True)
        return done.returncode, done.stderr


def real_table():
    with open(TABLE, encoding="utf-8") as f:
        return f.read()


class TableChecks(unittest.TestCase):
    def test_the_real_table_passes(self):
        status, problem = generate(real_table())
        self.assertEqual((status, problem), (0, ""))

    def test_broken_tables_stop_with_their_line(self):
        real = real_table()
        get_x = ('DOVRA_NATIVE(-1, VMVarkBrowserContextMenuInfo, "getX", instance, "", "int", page, -1, '
                 'NvxNativeVarkBrowserContextMenuInfo_getX)')
        get_y = ('DOVRA_NATIVE(-2, VMVarkBrowserContextMenuInfo, "getY", instance, "", "int", page, -1, '
                 'NvxNativeVarkBrowserContextMenuInfo_getY)')
        cases = [
            ("a gap in the ids", get_y, "", "id -3 where -2 comes next"),
            ("an id twice", get_y, get_y.replace("-2,", "-1,"), "id -1 where -2 comes next"),
            ("colons and parameters differ", '"getX", instance, ""', '"getX:", instance, ""', "colons"),
            ("an unknown kind", '"performAction:", instance, "int"', '"performAction:", instance, "float"',
             "unknown parameter kind float"),
            ("-1 for a result that is no number", '"overLink", instance, "", "bool", page, 0',
             '"overLink", instance, "", "bool", page, -1', "falls back to -1"),
            ("an instance native of a static class", '"getFontCalculationProgress", static',
             '"getFontCalculationProgress", instance', "static interface class"),
            ("a body for the VM's own native", '"gc", static, "", "none", vm, 0, vm',
             '"gc", static, "", "none", vm, 0, default', "body"),
            ("a native away from its class", get_x + "\n", "", "DOVRA_BINDING_CLASS line of its own class"),
            ("a name the binding classes take", '"getY"', '"initWrapper"', "taken"),
            ("a class slot twice", "DOVRA_BINDING_CLASS(VMLinkInfo, wrapper, 1, 2)",
             "DOVRA_BINDING_CLASS(VMLinkInfo, wrapper, 0, 2)", "class slot 0 is taken"),
            ("a line of something else", get_x, get_x + "\nDOVRA_NATIVE(-2)", "not a line of the table"),
            ("an unknown handler", get_x, get_x.replace(" page, ", " views, "), "not a line of the table"),
        ]
        for what, old, new, message in cases:
            with self.subTest(what):
                self.assertIn(old, real)
                broken = real.replace(old, new, 1)
                if what == "a native away from its class":
                    # getX moved below the next class's line.
                    broken = broken.replace("DOVRA_BINDING_CLASS(VMLinkInfo, wrapper, 1, 2)\n",
                                            "DOVRA_BINDING_CLASS(VMLinkInfo, wrapper, 1, 2)\n" + get_x + "\n")
                status, stderr = generate(broken)
                self.assertEqual(status, 1, what)
                self.assertIn(message, stderr)
                self.assertIn("table.def:", stderr)


if __name__ == "__main__":
    unittest.main()
