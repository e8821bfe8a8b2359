#!/usr/bin/env python3
"""The checks gen_vm_entry.py makes of the export table: each broken table stops the
generation with the line that breaks it; the real table passes. And what it makes of a
table's rows: VMEntry's methods and the runtime's procedural entries."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_vm_entry.py")
TABLE = os.path.join(HERE, "vm_exports.def")
OUTPUTS = {"binding": ("bindings/vm_entry.h", "bindings/vm_entry.cc"),
           "runtime": ("runtime/natives/nvx_vm_entries.h", "runtime/natives/nvx_vm_entries.cc")}


def generate(table_text, mode="binding", listing=True):
    """(status, stderr, header text, source text)."""
    with tempfile.TemporaryDirectory() as out:
        path = os.path.join(out, "table.def")
        with open(path, "w", encoding="utf-8") as f:
            f.write(table_text)
        args = [sys.executable, GENERATOR, path, mode, out] + (["--list"] if listing else [])
        done = subprocess.run(args, capture_output=True, text=True)
        texts = []
        for name in OUTPUTS[mode]:
            file = os.path.join(out, name)
            if os.path.exists(file):
                with open(file, encoding="utf-8") as f:
                    texts.append(f.read())
            else:
                texts.append("")
        return (done.returncode, done.stderr, *texts)


def real_table():
    with open(TABLE, encoding="utf-8") as f:
        return f.read()


class TableChecks(unittest.TestCase):
    def test_the_real_table_passes(self):
        status, problem, header, _ = generate(real_table(), listing=False)
        self.assertEqual((status, problem), (0, ""))
        # Every export but the 36 the runtime calls through its own entries.
        self.assertEqual(header.count("  static "), 259 - 36)
        self.assertIn("static void nativeui_api_NativeUIBrowser_onTap(int32_t a0, int32_t a1, dovra_ref_t receiver);",
                      header)
        self.assertNotIn("metaRefresh", header)

    def test_the_real_table_gives_the_runtime_its_entries(self):
        status, problem, header, source = generate(real_table(), "runtime", listing=False)
        self.assertEqual((status, problem), (0, ""))
        # 36 entries, 23 of them queued as well, each declared and defined once.
        self.assertEqual(header.count("int NvxVMEntry_"), 59)
        self.assertEqual(header.count("int NvxVMEntry_queue"), 23)
        self.assertEqual(source.count("int NvxVMEntry_"), 59)
        self.assertIn("int NvxVMEntry_metaRefresh(_NvxVMInstance* instance, NvxObjectWrapper* browser, const char* url, "
                      "int32_t urlLength, int32_t number, int32_t flag);", header)

    def test_an_export_the_runtime_calls_has_no_method(self):
        rows = ['DOVRA_ENTRY(0, dovra_util_timerExpired, "none", "", timerExpired, none, now, "")',
                'DOVRA_EXPORT(1, mobile_api_oomSignalled, "none", "int", direct)',
                'DOVRA_EXPORT(2, mobile_api_exit, "none", "", none)']
        status, problem, header, _ = generate("\n".join(rows) + "\n", listing=False)
        self.assertEqual((status, problem), (0, ""))
        self.assertNotIn("timerExpired", header)
        self.assertIn("static void mobile_api_oomSignalled(int32_t a0);", header)
        self.assertIn("static void mobile_api_exit();", header)

    def test_broken_tables_stop_with_their_line(self):
        first = 'DOVRA_ENTRY(0, component_web_vark_api_NativeVARKBrowserListener_metaRefresh, "none", ' \
                '"String int int receiver", metaRefresh, page, queued, "url number flag")'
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
            # The entries' own columns.
            ("an entry export without its entry",
             'DOVRA_EXPORT(0, dovra_util_timerExpired, "none", "", entry)', "make it a DOVRA_ENTRY row"),
            ("a parameter missing", first.replace('"url number flag"', '"url number"'), "names 2 parameters for 3"),
            ("a parameter too many", first.replace('"url number flag"', '"url number flag x"'),
             "names 4 parameters for 3"),
            ("a receiver entry without one", first.replace("page, queued", "none, queued"),
             "receiver must be page, handler or browser"),
            ("a plain entry with a receiver",
             'DOVRA_ENTRY(0, dovra_util_timerExpired, "none", "", timerExpired, page, now, "")',
             "receiver must be none"),
            ("an unknown receiver", first.replace("page, queued", "window, queued"), "unknown entry receiver window"),
            ("an unknown queue", first.replace("queued,", "later,"), "unknown entry queue later"),
            ("an argument no entry takes",
             'DOVRA_ENTRY(0, dovra_widget_textBoxReturnKey, "none", "object int", returnKey, none, now, "box key")',
             "cannot take argument kind object"),
            ("a result from a page", first.replace('"none"', '"ref"').replace("queued,", "now,").replace(
                '"url number flag"', '"url number flag out"'), "answers only an object"),
            ("a queued entry with a result",
             'DOVRA_ENTRY(0, nativeui_api_NativeUIBrowser_getFocusedLinkRects, "int[]", "receiver", '
             'getFocusedLinkRects, browser, queued, "rects")', "a queued entry answers nothing"),
            ("a text and a number both called length",
             'DOVRA_ENTRY(0, dovra_io_api_connectionTypeChanged, "none", "String int", changed, none, now, '
             '"text length")', "parameter length is no identifier or is named twice"),
        ]
        for name, row, message in cases:
            with self.subTest(name):
                status, problem, _, _ = generate("// comment\n" + row + "\n")
                self.assertEqual(status, 1)
                self.assertIn("table.def:2:", problem)
                self.assertIn(message, problem)

    def test_an_entry_named_twice_stops_the_table(self):
        rows = ['DOVRA_ENTRY(0, dovra_util_timerExpired, "none", "", tick, none, now, "")',
                'DOVRA_ENTRY(1, dovra_io_api_connectionTypeChanged, "none", "int", tick, none, now, "type")']
        status, problem, _, _ = generate("\n".join(rows) + "\n", "runtime")
        self.assertEqual(status, 1)
        self.assertIn("table.def:2: entry tick is named twice", problem)


class RuntimeEntries(unittest.TestCase):
    """Each row gives an entry whose parameters follow the argument kinds and whose one call
    is the form its receiver and result choose; only a queued row gives a queued form."""

    ROWS = [
        ('DOVRA_ENTRY(0, component_web_vark_api_NativeVARKBrowserListener_metaRefresh, "none", '
         '"String int int receiver", metaRefresh, page, queued, "url number flag")',
         "int NvxVMEntry_metaRefresh(_NvxVMInstance* instance, NvxObjectWrapper* browser, const char* url, "
         "int32_t urlLength, int32_t number, int32_t flag)",
         "Page<vm_export::component_web_vark_api_NativeVARKBrowserListener_metaRefresh>(instance, browser, "
         "Text{url, urlLength}, Int{number}, Int{flag})"),
        ('DOVRA_ENTRY(1, dovra_io_api_DataHandler_connected, "none", "int String String[] receiver", '
         'dataHandlerConnected, handler, now, "status text headers")',
         "int NvxVMEntry_dataHandlerConnected(_NvxVMInstance* instance, dovra_ref_t handler, int32_t status, "
         "const char* text, int32_t length, dovra_ref_t headers)",
         "Handler<vm_export::dovra_io_api_DataHandler_connected>(instance, handler, Int{status}, "
         "Text{text, length}, Ref{headers})"),
        ('DOVRA_ENTRY(2, nativeui_pushedcontent_api_processPushedSpeedDial, "none", '
         '"bool byte[] String String long", pushed, none, now, "flag bytes text1 text2 number")',
         "int NvxVMEntry_pushed(_NvxVMInstance* instance, int32_t flag, const uint8_t* bytes, int32_t count, "
         "const char* text1, int32_t length1, const char* text2, int32_t length2, int64_t number)",
         "Plain<vm_export::nativeui_pushedcontent_api_processPushedSpeedDial>(instance, Bool{flag}, "
         "Bytes{bytes, count}, Text{text1, length1}, Text{text2, length2}, Long{number})"),
        ('DOVRA_ENTRY(3, nativeui_api_NativeUIBrowser_getFocusedLinkRects, "int[]", "receiver", '
         'getFocusedLinkRects, browser, now, "rects")',
         "int NvxVMEntry_getFocusedLinkRects(_NvxVMInstance* instance, dovra_ref_t browser, dovra_ref_t* rects)",
         "ReceiverRef<vm_export::nativeui_api_NativeUIBrowser_getFocusedLinkRects>(instance, browser, rects)"),
        ('DOVRA_ENTRY(4, component_web_api_varkNotifyDataUsage, "none", "ref", varkNotifyDataUsage, none, queued, '
         '"record")',
         "int NvxVMEntry_varkNotifyDataUsage(_NvxVMInstance* instance, dovra_ref_t record)",
         "Plain<vm_export::component_web_api_varkNotifyDataUsage>(instance, Ref{record})"),
    ]

    def test_each_row_gives_its_entry(self):
        rows = "\n".join(row for row, _, _ in self.ROWS) + "\n"
        status, problem, header, source = generate(rows, "runtime", listing=False)
        self.assertEqual((status, problem), (0, ""))
        for _, signature, call in self.ROWS:
            with self.subTest(signature):
                self.assertIn(signature + ";\n", header)
                self.assertIn(f"{signature} {{\n  return {call};\n}}\n", source)
        # Queued forms take the same parameters and post through the queued form of the call.
        self.assertIn("int NvxVMEntry_queueMetaRefresh(_NvxVMInstance* instance, NvxObjectWrapper* browser, "
                      "const char* url, int32_t urlLength, int32_t number, int32_t flag) {\n"
                      "  return QueuePage<vm_export::component_web_vark_api_NativeVARKBrowserListener_metaRefresh>"
                      "(instance, browser, Text{url, urlLength}, Int{number}, Int{flag});\n}\n", source)
        self.assertIn("return QueuePlain<vm_export::component_web_api_varkNotifyDataUsage>(instance, Ref{record});",
                      source)
        self.assertEqual(header.count("int NvxVMEntry_queue"), 2)

    def test_two_sequences_in_one_entry_are_refused(self):
        # Both would take a parameter named "count".
        row = 'DOVRA_ENTRY(0, nativeui_pushedcontent_api_startProcessPushedSpeedDials, "none", "byte[] int[]", ' \
              'start, none, now, "bytes blocks")'
        status, problem, _, _ = generate(row + "\n", "runtime")
        self.assertEqual(status, 1)
        self.assertIn("parameter count is no identifier or is named twice", problem)


if __name__ == "__main__":
    unittest.main()
