// What the launch asks of the layers below the shell: the UI thread's message loop, the
// runtime (started with every table installed, shut down at the end), the program's
// settings and calls, the runtime's INI settings and the history store. ProgramRuntime
// is the real one; tests give the delegate a recording double.
//
// Calls into the program raise DovraException when they fail (bindings/dovra_exception.h).
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class LaunchRuntime {
 public:
  virtual ~LaunchRuntime() = default;

  virtual void setupUIThread() = 0;
  // Installs the tables the runtime runs with, then sets the runtime up and starts it: 0,
  // or the failing status.
  virtual int setupRuntime() = 0;
  // "last <stage>, failed <stage>": how far the runtime's start got.
  virtual std::string bootStage() = 0;
  // Ends the runtime, saving its settings: false with the reason (the file and the
  // system's words) when they could not be saved.
  virtual bool shutdownRuntime(std::string* whyNot) = 0;
  virtual void setupHistory() = 0;
  // Waits for the history store's queued writes, so that the end of the process keeps them.
  virtual void flushHistory() = 0;

  // The program.
  virtual void setBooleanSetting(const std::string& name, bool value) = 0;
  virtual bool getBooleanSetting(const std::string& name) = 0;
  virtual void checkForActiveTessup() = 0;
  virtual void resetDataUsage() = 0;

  // The runtime's INI settings; nothing when the key holds no value (or no store runs).
  virtual void setIniBool(const char* section, const char* key, bool value) = 0;
  virtual void setIniString(const char* section, const char* key, const std::string& value) = 0;
  virtual std::optional<int32_t> getIniInt(const char* section, const char* key) = 0;
  virtual std::optional<bool> getIniBool(const char* section, const char* key) = 0;
};

class ProgramRuntime : public LaunchRuntime {
 public:
  void setupUIThread() override;
  int setupRuntime() override;
  std::string bootStage() override;
  bool shutdownRuntime(std::string* whyNot) override;
  void setupHistory() override;
  void flushHistory() override;
  void setBooleanSetting(const std::string& name, bool value) override;
  bool getBooleanSetting(const std::string& name) override;
  void checkForActiveTessup() override;
  void resetDataUsage() override;
  void setIniBool(const char* section, const char* key, bool value) override;
  void setIniString(const char* section, const char* key, const std::string& value) override;
  std::optional<int32_t> getIniInt(const char* section, const char* key) override;
  std::optional<bool> getIniBool(const char* section, const char* key) override;
};
