#pragma once

#include "halvek/DateTime.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace Halvek {
namespace Service {

struct LogRecord {
   System::DateTime time;
   int level = 0;
   std::string logger;
   std::string opId;
   std::string text;
   long threadId = 0;
};

// "error" for 3, "warning" 4, "info" 5, "verbose" 6, "trivia" 7; lower levels are
// "emergency", "alert", "critical".
const char* LogLevelName(int level);

// Where log records go. Every sink sees every record that a logger lets through.
class LogSink : public ObjectImpl {
public:
   virtual void Write(const LogRecord& record) = 0;
   // Around a fork of the process: a sink that writes under a lock holds it across the fork, so
   // that the child never finds it held by a thread it does not have.
   virtual void LockForFork() {}
   virtual void UnlockAfterFork() {}
};

void AddLogSink(LogSink* sink);
void RemoveLogSink(LogSink* sink);

// One text line of a record as files and the console show it.
std::string FormatLogLine(const LogRecord& record);

// Keeps what was logged, for tests to read.
class CaptureLogSink : public LogSink {
public:
   struct Line {
      std::string logger;
      int level;
      std::string opId;
      std::string text;
   };

   void Write(const LogRecord& record) override;
   std::vector<Line> GetLines() const;
   // Lines whose text contains `fragment`.
   std::vector<Line> Find(const std::string& fragment) const;
   void Clear();

private:
   mutable std::mutex _mutex;
   std::vector<Line> _lines;
};

// Writes "<folder>/<name>.log". When a line would take the file past maxFileSize bytes, the
// file rolls: "<name>.log" becomes "<name>.1.log", "<name>.1.log" becomes "<name>.2.log" and
// so on, keeping maxFileNum files in all. The folder goes through MapHostPath.
// Only the process that made the sink rolls, on its own count of the file; a forked child appends
// to the file that has the log's name and never renames one.
class FileLogSink : public LogSink {
public:
   FileLogSink(const std::string& folder, const std::string& name, std::int64_t maxFileSize, int maxFileNum);
   ~FileLogSink() override;

   void Write(const LogRecord& record) override;
   void LockForFork() override { _mutex.lock(); }
   void UnlockAfterFork() override { _mutex.unlock(); }
   // The current file's path on this machine.
   const std::string& GetPath() const noexcept { return _path; }
   bool IsOpen() const;

private:
   void Open();
   void Roll();
   void FollowRolledFile();
   std::string RolledPath(int index) const;

   mutable std::mutex _mutex;
   std::string _base;
   std::string _path;
   std::int64_t _maxFileSize;
   int _maxFileNum;
   std::FILE* _file = nullptr;
   std::int64_t _size = 0;
   pid_t _opener;
};

// Writes each line to standard error.
class ConsoleLogSink : public LogSink {
public:
   void Write(const LogRecord& record) override;
};

// Hands each line to the system log under the logger identifier.
class SyslogLogSink : public LogSink {
public:
   SyslogLogSink();
   ~SyslogLogSink() override;
   void Write(const LogRecord& record) override;

private:
   std::string _ident;
};

} // namespace Service
} // namespace Halvek
