// What starts the system: every table through which the layers above the runtime plug
// into it (the native interface and its application dispatcher, the page client's host
// services, the document engines' message receiver and their answers to the natives, the
// global record's modules of the page client, the platform services the shell serves),
// installed in one place. Every program that
// runs the runtime calls it once, before PellixRuntime::setup.
//
// Main thread only.
#pragma once

class AppLaunch {
 public:
  AppLaunch() = delete;

  // Installs every table. 0, or the status of the global record's registration that
  // failed (1 once the runtime is running or its module slots are full).
  static int installTables();
};
