// Test helper: an X server for programs that open windows (the desktop window, WebKit):
// the one DISPLAY names, else an Xvfb of the program's own, started on the first call and
// stopped when the program ends. GTK keeps the first display it opens for the process, so
// one server serves every test of a program.
//
// Main thread, before GTK starts.
#pragma once

namespace sdk_test {

void StartXServer();

}  // namespace sdk_test
