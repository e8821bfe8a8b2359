// Printing, as the platform offers it to applications: a shared print interaction
// controller that takes a print job (its information, a formatter of what to print) and
// presents the print options. Linux builds have no printing system behind it: the
// controller is a recorder of the job it was given, present only when printing was made
// available (tests do), and its presentation ends when finish() is called.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/error.h"

namespace sdk {

class View;

inline constexpr char kPrintErrorDomain[] = "UIPrintErrorDomain";
// Printing is not available on the device.
inline constexpr int64_t kPrintingNotAvailableError = 1;

enum PrintInfoDuplex : int64_t {
  PrintInfoDuplexNone = 0,
  PrintInfoDuplexLongEdge = 1,
  PrintInfoDuplexShortEdge = 2,
};

struct PrintInfo {
  std::string jobName;
  PrintInfoDuplex duplex = PrintInfoDuplexNone;
};

// What to print: a view's content, from a first page on.
class ViewPrintFormatter {
 public:
  explicit ViewPrintFormatter(std::weak_ptr<View> view) : view_(std::move(view)) {}
  std::shared_ptr<View> view() const { return view_.lock(); }
  int64_t startPage() const { return startPage_; }
  void setStartPage(int64_t page) { startPage_ = page; }

 private:
  std::weak_ptr<View> view_;
  int64_t startPage_ = 0;
};

class PrintInteractionController {
 public:
  using Completion =
      std::function<void(PrintInteractionController* controller, bool completed, const std::optional<Error>& error)>;

  // The shared controller; null when printing is not available.
  static std::shared_ptr<PrintInteractionController> sharedPrintController();
  // Whether printing is available (not by default: there is no printing system).
  static bool isPrintingAvailable();
  static void setPrintingAvailable(bool available);

  const std::optional<PrintInfo>& printInfo() const { return printInfo_; }
  void setPrintInfo(PrintInfo info) { printInfo_ = std::move(info); }
  bool showsPageRange() const { return showsPageRange_; }
  void setShowsPageRange(bool shows) { showsPageRange_ = shows; }
  const std::shared_ptr<ViewPrintFormatter>& printFormatter() const { return printFormatter_; }
  void setPrintFormatter(std::shared_ptr<ViewPrintFormatter> formatter) { printFormatter_ = std::move(formatter); }

  // Shows the print options; the completion runs when they close (finish). False, with
  // nothing shown, while another presentation is open.
  bool presentAnimated(bool animated, Completion completion);
  bool isPresented() const { return static_cast<bool>(completion_); }
  bool presentedAnimated() const { return animated_; }
  // Closes the presented options as the user would: printed (completed) or not, or with
  // an error.
  void finish(bool completed, const std::optional<Error>& error = std::nullopt);

 private:
  std::optional<PrintInfo> printInfo_;
  bool showsPageRange_ = false;
  std::shared_ptr<ViewPrintFormatter> printFormatter_;
  Completion completion_;
  bool animated_ = false;
};

}  // namespace sdk
