/*
 * Manages a tree of named loggers under one root and turns their messages into records for the
 * sinks. A logger without a level of its own takes that of its nearest ancestor that has one, and
 * IsEnabled combines this with whether a sink is attached. BaseLog and BaseLogV bring printf-style
 * calls to the root logger. The process identifier used in log lines is kept here behind its own
 * mutex.
 */
#include "halvek/Logger.h"

#include "halvek/LogContext.h"
#include "halvek/LogSink.h"
#include "LogSinks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace Halvek {
namespace Service {

namespace {

constexpr int kRootLevel = kLogTrivia;

struct Identity {
   std::mutex mutex;
   std::string identifier = "halvek";
};

Identity& GetIdentity() {
   // Not destroyed at exit, so code that logs during static destruction can still read the
   // identifier.
   static Identity* identity = new Identity();
   return *identity;
}

std::atomic<bool> gFastLogPath{false};

} // namespace

Logger* Logger::MakeRoot() {
   Logger* root = new Logger(nullptr, "default");
   root->IncRef();  // never released
   return root;
}

Logger* const Logger::sDefaultLogger = Logger::MakeRoot();

// Level -1 means "inherit"; the root gets a real level at once because it has no parent to ask.
Logger::Logger(Logger* parent, std::string name) : _parent(parent), _name(std::move(name)), _level(-1) {
   if (parent == nullptr) {
      _level.store(kRootLevel);
   }
}

Ref<Logger> Logger::CreateLogger(Logger* parent, const std::string& name) {
   if (parent == nullptr) {
      parent = sDefaultLogger;
   }
   // Held across both lookup and creation, so two threads asking for the same name under one
   // parent get the same logger.
   std::lock_guard<std::mutex> lock(parent->_childrenMutex);
   Ref<Logger>& child = parent->_children[name];
   if (!child) {
      child = new Logger(parent, name);
   }
   return child;
}

int Logger::GetLevel() const {
   // With the root at 7, a parent at 4 and this logger at -1, the result is 4.
   for (const Logger* logger = this; logger != nullptr; logger = logger->_parent.GetPtr()) {
      const int level = logger->_level.load(std::memory_order_relaxed);
      if (level >= 0) {
         return level;
      }
   }
   return kRootLevel;
}

bool Logger::IsEnabled(int level) const {
   // A line that no sink would take is not worth building, whatever the level says.
   return level <= GetLevel() && AnyLogSinkAttached();
}

void Logger::SetLevel(int level) {
   // A negative level makes a child inherit again; on the root it restores the default instead.
   if (level < 0 && _parent.IsNull()) {
      level = kRootLevel;
   }
   _level.store(level, std::memory_order_relaxed);
}

// Does not compare level with GetLevel, so callers that want filtering must ask IsEnabled first,
// as BaseLogV does.
void Logger::LogText(int level, const std::string& text) {
   if (!AnyLogSinkAttached()) {
      return;
   }
   LogRecord record;
   record.time = System::DateTime::Now();
   record.level = level;
   record.logger = _name;
   record.opId = GetOpId();
   record.text = text;
   record.threadId = static_cast<long>(::syscall(SYS_gettid));
   DispatchLogRecord(record);
}

void SetLoggerIdentifier(const std::string& identifier) {
   Identity& identity = GetIdentity();
   std::lock_guard<std::mutex> lock(identity.mutex);
   identity.identifier = identifier;
}

std::string GetLoggerIdentifier() {
   Identity& identity = GetIdentity();
   std::lock_guard<std::mutex> lock(identity.mutex);
   return identity.identifier;
}

// Until the matching unlock, GetLoggerIdentifier blocks, and so does formatting a log line.
void LockIdentifierForFork() { GetIdentity().mutex.lock(); }
void UnlockIdentifierAfterFork() { GetIdentity().mutex.unlock(); }

void BaseLogV(int level, const char* format, va_list args) {
   if (format == nullptr || !Logger::sDefaultLogger->IsEnabled(level)) {
      return;
   }
   va_list copy;
   // Formatting uses up a va_list, so the measuring pass works on a copy and args stays fresh for
   // the second pass.
   va_copy(copy, args);
   const int length = std::vsnprintf(nullptr, 0, format, copy);
   va_end(copy);
   if (length < 0) {
      return;
   }
   // One byte more than the measured length, for the terminator that vsnprintf writes; the string
   // below leaves it out.
   std::vector<char> buffer(static_cast<size_t>(length) + 1);
   std::vsnprintf(buffer.data(), buffer.size(), format, args);
   std::string text(buffer.data(), static_cast<size_t>(length));
   // FormatLogLine adds its own newline, so trailing ones would show up as blank lines.
   while (!text.empty() && text.back() == '\n') {
      text.pop_back();
   }
   Logger::sDefaultLogger->LogText(level, text);
}

void BaseLog(int level, const char* format, ...) {
   va_list args;
   va_start(args, format);
   BaseLogV(level, format, args);
   va_end(args);
}

void UseFastLogPath() {
   gFastLogPath.store(true);
}

bool IsFastLogPath() {
   return gFastLogPath.load();
}

} // namespace Service
} // namespace Halvek
