// What starts the system: every table through which the layers above the runtime plug
// into it (the native interface and its application dispatcher, the page client's host
// services, the document engines' message receiver and their answers to the natives, the
// global record's modules of the page client, the platform services the shell serves),
// installed in one place. Every program that
// runs the runtime calls it once, before PellixRuntime::setup. What the root view
// controller answers the process-wide objects below the shell is installed here too, once
// the root area has made it (installRoot).
//
// Main thread only.
#pragma once

#include <memory>

class TitleBarRoot;

class AppLaunch {
 public:
  AppLaunch() = delete;

  // Installs every table. 0, or the status of the global record's registration that
  // failed (1 once the runtime is running or its module slots are full).
  static int installTables();
  // Installs the root view controller as what the title bar and its rows ask of the root
  // (titlebar/rows/title_bar_root.h); null takes it away.
  static void installRoot(std::shared_ptr<TitleBarRoot> root);
};
