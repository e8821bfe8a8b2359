/*
 * Collects each message in a temporary LogMessage, whose destructor delivers it when the logging
 * statement ends. An installed handler sees it first; standard error gets it when there is no
 * handler or the handler answers false. The settings are atomics, so they may change while other
 * threads log.
 */
#include "sdk/base/logging.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace logging {
namespace {

std::atomic<int> g_min_level{LOG_INFO};
std::atomic<int> g_vlog_level{0};
std::atomic<LogMessageHandlerFunction> g_handler{nullptr};
std::mutex g_write_mutex;

const char* SeverityName(LogSeverity severity) {
  switch (severity) {
    case LOG_VERBOSE: return "VERBOSE";
    case LOG_INFO: return "INFO";
    case LOG_WARNING: return "WARNING";
    case LOG_ERROR: return "ERROR";
    default: return "FATAL";
  }
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void SetMinLogLevel(LogSeverity level) { g_min_level = level; }
LogSeverity GetMinLogLevel() { return g_min_level; }
void SetVlogLevel(int level) { g_vlog_level = level; }
int GetVlogLevel() { return g_vlog_level; }
void SetLogMessageHandler(LogMessageHandlerFunction handler) { g_handler = handler; }

bool ShouldLog(LogSeverity severity) {
  // With the minimum at LOG_ERROR (2), a warning (1) is dropped, while verbose (-1) and fatal (3)
  // still pass.
  return severity == LOG_VERBOSE || severity >= LOG_FATAL || severity >= g_min_level;
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::LogMessage(const char* file, int line, const char* failed_condition)
    : file_(file), line_(line), severity_(LOG_FATAL) {
  stream_ << "Check failed: " << failed_condition << ". ";
}

LogMessage::~LogMessage() {
  const std::string message = stream_.str();
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces the handler.
  LogMessageHandlerFunction handler = g_handler;
  if (!(handler && handler(severity_, message))) {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    std::fprintf(stderr, "[%s:%s(%d)] %s\n", SeverityName(severity_), BaseName(file_), line_,
                 message.c_str());
    std::fflush(stderr);
  }
  // Comes last so that the reason is delivered before the process ends; a handler that swallows
  // the message does not prevent the abort.
  if (severity_ >= LOG_FATAL) std::abort();
}

}  // namespace logging
