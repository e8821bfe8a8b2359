// ProgramPage: one page loaded by the bytecode program, with this tool in the place of the
// browser's page view. As the view does, it has the program make a browser for a listener
// (createBrowser), gives it the view's size (setViewportSize) and the address
// (openURL); the program loads the page with its own natives and tells the listener how
// the load goes: that it started, where it navigated (with the page's title), that a
// connection failed, that it ended. The program logs every state of the page itself.
//
// Main thread only, while the runtime runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/vm/dovra.h"
#include "vesk/engine/nvx_document_lite.h"

class ProgramPage {
 public:
  ProgramPage();
  ProgramPage(const ProgramPage&) = delete;
  ProgramPage& operator=(const ProgramPage&) = delete;
  // Has the program dispose of its browser and collects the VM's garbage, so that the
  // page's engine is freed before the runtime's drawing context may go.
  ~ProgramPage();

  // Makes the program's browser and asks it to open the url at that size; false (the
  // reason on standard error) when the program refused.
  bool open(const std::string& url, uint16_t width, uint16_t height);
  // Runs the main run loop until the program reports that the load ended, or `seconds`
  // have passed. True when the load ended after the program navigated to the page and no
  // connection failed; else false with the reason in *why.
  bool waitUntilLoaded(double seconds, std::string* why);

  // The page's document engine, which the program's browser holds; null before a load.
  NvxDocumentLite* document() const;
  // The title the program reported with its navigation ("" before).
  const std::string& title() const;

  class Listener;

 private:
  std::shared_ptr<Listener> listener_;
  dovra_handle_t browser_{};  // the program's browser, a root while registered
  dovra_t* vm_ = nullptr;     // the VM the handle is registered with
};
