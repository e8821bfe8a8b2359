// Logging and checks of the base library, as the stores use them: LOG(severity) << ...,
// VLOG(level) for verbose storage events, CHECK (always on) and DCHECK (debug builds).
//
// Messages go to standard error, or to a handler a test installs. A FATAL message or a
// failed check aborts the process. Thread-safe: each message is written whole.
#pragma once

#include <sstream>
#include <string>

namespace logging {

typedef int LogSeverity;
const LogSeverity LOG_VERBOSE = -1;
const LogSeverity LOG_INFO = 0;
const LogSeverity LOG_WARNING = 1;
const LogSeverity LOG_ERROR = 2;
const LogSeverity LOG_FATAL = 3;

// Messages below this severity are dropped (default LOG_INFO).
void SetMinLogLevel(LogSeverity level);
LogSeverity GetMinLogLevel();

// VLOG(n) is written when n is at most this level (default 0: no verbose messages).
void SetVlogLevel(int level);
int GetVlogLevel();

// A handler sees every message that passes the level filters (severity, and the text
// without the prefix); answering true swallows it. Null restores standard error.
typedef bool (*LogMessageHandlerFunction)(LogSeverity severity, const std::string& message);
void SetLogMessageHandler(LogMessageHandlerFunction handler);

class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  LogMessage(const char* file, int line, const char* failed_condition);  // a failed CHECK
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  LogSeverity severity_;
  std::ostringstream stream_;
};

// Turns a stream expression into void so that the macros below can use ?:.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

bool ShouldLog(LogSeverity severity);

}  // namespace logging

#define ZARVO_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::LogMessageVoidify() & (stream)

#define LOG(severity)                                                                  \
  ZARVO_LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_##severity) \
                        .stream(),                                                     \
                    ::logging::ShouldLog(::logging::LOG_##severity))
#define LOG_IF(severity, condition) \
  ZARVO_LAZY_STREAM(                \
      ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_##severity).stream(), \
      (condition) && ::logging::ShouldLog(::logging::LOG_##severity))

#define VLOG_IS_ON(level) ((level) <= ::logging::GetVlogLevel())
#define VLOG(level)                                                                    \
  ZARVO_LAZY_STREAM(                                                                   \
      ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_VERBOSE).stream(),      \
      VLOG_IS_ON(level))

#define CHECK(condition) \
  ZARVO_LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, #condition).stream(), !(condition))
#define CHECK_EQ(a, b) CHECK((a) == (b))
#define CHECK_NE(a, b) CHECK((a) != (b))
#define CHECK_LE(a, b) CHECK((a) <= (b))
#define CHECK_LT(a, b) CHECK((a) < (b))
#define CHECK_GE(a, b) CHECK((a) >= (b))
#define CHECK_GT(a, b) CHECK((a) > (b))

#ifdef NDEBUG
#define DCHECK_IS_ON() 0
#else
#define DCHECK_IS_ON() 1
#endif

#define DCHECK(condition)                                                              \
  ZARVO_LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, #condition).stream(),    \
                    DCHECK_IS_ON() && !(condition))
#define DCHECK_EQ(a, b) DCHECK((a) == (b))
#define DCHECK_NE(a, b) DCHECK((a) != (b))
#define DCHECK_LE(a, b) DCHECK((a) <= (b))
#define DCHECK_LT(a, b) DCHECK((a) < (b))
#define DCHECK_GE(a, b) DCHECK((a) >= (b))
#define DCHECK_GT(a, b) DCHECK((a) > (b))
#define DLOG(severity) LOG_IF(severity, DCHECK_IS_ON())
#define DVLOG(level) \
  ZARVO_LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_VERBOSE).stream(), \
                    DCHECK_IS_ON() && VLOG_IS_ON(level))
#define NOTREACHED() DCHECK(false)
