#pragma once

#include "halvek/LogFormat.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>

namespace Halvek {
namespace Service {

enum LogLevel {
   kLogError = 3,
   kLogWarning = 4,
   kLogInfo = 5,
   kLogVerbose = 6,
   kLogTrivia = 7,
};

// A named logger. Children inherit the level of their parent until given their own.
class Logger : public ObjectImpl {
public:
   // The process's root logger ("default"); it exists from load and is never released.
   static Logger* const sDefaultLogger;

   // The child of `parent` (the default logger when null) with this name; asking twice gives
   // the same logger.
   static Ref<Logger> CreateLogger(Logger* parent, const std::string& name);

   const std::string& GetName() const noexcept { return _name; }
   Logger* GetParent() const noexcept { return _parent.GetPtr(); }

   // Whether a message of this level would be written: the level admits it and some sink is
   // attached. Build costly messages only then.
   bool IsEnabled(int level) const;
   // The configured level, whether or not any sink is attached.
   int GetLevel() const;
   // Levels 3 to 7; a negative level makes the logger follow its parent again.
   void SetLevel(int level);

   // Writes the template filled with the arguments (see FormatMessage) when the level is enabled.
   template <typename... Args>
   void Log(int level, const std::string& format, const Args&... args) {
      if (IsEnabled(level)) {
         LogText(level, FormatMessage(format, args...));
      }
   }
   // Writes the text as it is, without checking the level; with no sink attached nothing is built.
   void LogText(int level, const std::string& text);

private:
   Logger(Logger* parent, std::string name);
   static Logger* MakeRoot();

   Ref<Logger> _parent;
   std::string _name;
   std::atomic<int> _level;
   std::mutex _childrenMutex;
   std::map<std::string, Ref<Logger>> _children;  // loggers live as long as the process
};

// The identifier log lines and the system log show for this process.
void SetLoggerIdentifier(const std::string& identifier);
std::string GetLoggerIdentifier();

// printf-style entry for C libraries; writes to the default logger.
void BaseLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void BaseLogV(int level, const char* format, va_list args);
using BaseLogFunction = void (*)(int level, const char* format, ...);
inline BaseLogFunction GetBaseLogFunction() { return &BaseLog; }

// Level checks are always cheap here; the switch is kept for callers that ask for it.
void UseFastLogPath();
bool IsFastLogPath();

} // namespace Service
} // namespace Halvek
