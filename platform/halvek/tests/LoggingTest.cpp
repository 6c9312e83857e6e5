/*
 * Sends messages through named loggers and reads back what arrives at a sink, either as records in
 * a capture sink or as lines in files. A message passes the level check, which also fails while no
 * sink is attached, then has its arguments put into the template, and then goes to the sinks with
 * the logger's name and the current operation id. Sinks, logger levels and the log context outlive
 * a single test, so the fixtures undo what they set. The file tests work in a scratch folder named
 * after the running test and also follow how files roll across a fork.
 */
#include "halvek/Exception.h"
#include "halvek/LogContext.h"
#include "halvek/LogSink.h"
#include "halvek/Logger.h"
#include "halvek/Ref.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using Halvek::Ref;
using Halvek::Service::CaptureLogSink;
using Halvek::Service::Logger;

struct Widget : Halvek::ObjectImpl {
   std::string ToString() const override { return "widget-7"; }
};

// A message argument that counts how often its text is built.
struct Costly {
   int* built;
   std::string ToString() const {
      ++*built;
      return "costly";
   }
};

class HalvekLoggingTest : public ::testing::Test {
protected:
   // CreateLogger returns the same object for the same parent and name, so the level set here
   // stays on the logger until TearDown resets it.
   void SetUp() override {
      capture = new CaptureLogSink();
      Halvek::Service::AddLogSink(capture.GetPtr());
      logger = Logger::CreateLogger(Logger::sDefaultLogger, "HalvekLoggingTest");
      logger->SetLevel(Halvek::Service::kLogTrivia);
   }
   void TearDown() override {
      // A sink left attached would make IsEnabled true in the tests that start without one.
      Halvek::Service::RemoveLogSink(capture.GetPtr());
      Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
      logger->SetLevel(-1);
   }

   Ref<CaptureLogSink> capture;
   Ref<Logger> logger;
};

TEST_F(HalvekLoggingTest, TemplateExpansion) {
   struct Case {
      std::string format;
      std::string expected;
   };
   // The arguments are 60 and true. A number may be used twice, %% gives one percent sign, and %3
   // stays as written because there is no third argument, as does a lone % at the end.
   const Case cases[] = {
      {"Loaded config, quarnAccessUpdateTime:%1", "Loaded config, quarnAccessUpdateTime:60"},
      {"[%1] Suppress exception for %2: %1", "[60] Suppress exception for true: 60"},
      {"100%% done, %3 stays", "100% done, %3 stays"},
      {"trailing %", "trailing %"},
   };
   for (const Case& c : cases) {
      capture->Clear();
      logger->Log(5, c.format, 60, true);
      ASSERT_EQ(capture->GetLines().size(), 1u);
      EXPECT_EQ(capture->GetLines()[0].text, c.expected);
   }
   // Covers how each kind of argument becomes text: strings as they are, an exception by its
   // message, and a Ref by the ToString of its object.
   EXPECT_EQ(Halvek::Service::FormatMessage("%1 %2 %3 %4", std::string("s"), "c", Halvek::InvalidArgumentException("why"),
                                            Ref<Widget>(new Widget())),
             "s c why widget-7");
   EXPECT_EQ(Halvek::Service::FormatMessage("%1", Ref<Widget>()), "(null)");
   // With ten arguments %10 is read as the tenth. With one argument there is no tenth, so the next
   // check reads it as %1 followed by a literal 0: "1" and "0" give "10".
   EXPECT_EQ(Halvek::Service::FormatMessage("%10|%1", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "10|1");
   EXPECT_EQ(Halvek::Service::FormatMessage("%10", 1), "10");
}

TEST_F(HalvekLoggingTest, LevelGatingSkipsBuildingTheMessage) {
   logger->SetLevel(Halvek::Service::kLogInfo);
   EXPECT_TRUE(logger->IsEnabled(3));
   EXPECT_TRUE(logger->IsEnabled(5));
   EXPECT_FALSE(logger->IsEnabled(6));
   int built = 0;
   // Level 7 is above the logger's limit, so the argument's ToString is not called; the level 4
   // message below accounts for the single build.
   logger->Log(7, "never %1", Costly{&built});
   logger->Log(4, "kept %1", Costly{&built});
   EXPECT_EQ(built, 1);
   ASSERT_EQ(capture->GetLines().size(), 1u);
   EXPECT_EQ(capture->GetLines()[0].level, 4);

   Ref<Logger> child = Logger::CreateLogger(logger.GetPtr(), "Child");
   EXPECT_FALSE(child->IsEnabled(6));  // follows the parent
   child->SetLevel(7);
   EXPECT_TRUE(child->IsEnabled(7));
   // Asking again with the same parent and name gives the existing child, which is why its level
   // is reset at the end.
   EXPECT_EQ(Logger::CreateLogger(logger.GetPtr(), "Child").GetPtr(), child.GetPtr());
   child->SetLevel(-1);
}

TEST_F(HalvekLoggingTest, EachLineCarriesTheOpIdAndLoggerName) {
   Halvek::Service::SetLogContext("opID", "op-42");
   logger->Log(5, "first");
   Halvek::Service::SetLogContext("opId", "op-43");  // the key ignores case
   // The child's lines reach the same capture sink and carry its own name, without the parent's in
   // front.
   Ref<Logger> child = Logger::CreateLogger(logger.GetPtr(), "NORVEXUtil");
   child->Log(3, "second");
   Halvek::Service::ClearLogContext("OPID");
   logger->Log(6, "third");
   const auto lines = capture->GetLines();
   ASSERT_EQ(lines.size(), 3u);
   EXPECT_EQ(lines[0].logger, "HalvekLoggingTest");
   EXPECT_EQ(lines[0].opId, "op-42");
   EXPECT_EQ(lines[1].logger, "NORVEXUtil");
   EXPECT_EQ(lines[1].opId, "op-43");
   EXPECT_EQ(lines[1].level, 3);
   EXPECT_EQ(lines[2].opId, "");
}

TEST_F(HalvekLoggingTest, BaseLogWritesPrintfTextToTheDefaultLogger) {
   // The trailing newline of the printf text is dropped: the captured text ends at "disk".
   Halvek::Service::BaseLog(4, "code %d: %s\n", 7, "disk");
   const auto lines = capture->Find("code 7");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].text, "code 7: disk");
   EXPECT_EQ(lines[0].logger, "default");
}

// Starts with no sink attached, as a process whose configuration turned every output off.
class HalvekLogWithoutSinkTest : public ::testing::Test {
protected:
   void SetUp() override {
      logger = Logger::CreateLogger(Logger::sDefaultLogger, "HalvekLogWithoutSinkTest");
      logger->SetLevel(Halvek::Service::kLogTrivia);
   }
   void TearDown() override {
      // Empty when a test ended before attaching a sink, or after it had already removed its own.
      if (sink) {
         Halvek::Service::RemoveLogSink(sink.GetPtr());
      }
      logger->SetLevel(-1);
      std::filesystem::remove_all(Folder());
   }
   static std::string Folder() {
      return Sim::ScratchDir() + "/nosink-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
   }

   Ref<Logger> logger;
   Ref<Halvek::Service::LogSink> sink;
};

TEST_F(HalvekLogWithoutSinkTest, NothingIsBuiltUntilACaptureIsAttached) {
   EXPECT_FALSE(logger->IsEnabled(3));
   EXPECT_FALSE(Logger::sDefaultLogger->IsEnabled(3));
   EXPECT_EQ(logger->GetLevel(), Halvek::Service::kLogTrivia);  // the configured level stays as set
   int built = 0;
   logger->Log(3, "dropped %1", Costly{&built});
   EXPECT_EQ(built, 0);

   // Two references to one sink: the typed one gives access to GetLines, and the base one in the
   // fixture lets TearDown detach it even if an assertion returns early.
   Ref<CaptureLogSink> capture(new CaptureLogSink());
   sink = capture.GetPtr();
   Halvek::Service::AddLogSink(sink.GetPtr());
   logger->Log(7, "kept %1", Costly{&built});
   EXPECT_EQ(built, 1);
   ASSERT_EQ(capture->GetLines().size(), 1u);
   EXPECT_EQ(capture->GetLines()[0].text, "kept costly");
}

TEST_F(HalvekLogWithoutSinkTest, EachSinkKindTurnsTheLevelCheckOnWhileAttached) {
   struct Case {
      const char* kind;
      std::function<Ref<Halvek::Service::LogSink>()> make;
   };
   // Sinks are made by a function, so each is constructed on its own turn in the loop. Each turn
   // starts and ends with no sink attached, which the first and last checks rely on.
   const Case cases[] = {
      {"capture", [] { return Ref<Halvek::Service::LogSink>(new CaptureLogSink()); }},
      {"file",
       [] { return Ref<Halvek::Service::LogSink>(new Halvek::Service::FileLogSink(Folder(), "tools", 524288, 5)); }},
      {"console", [] { return Ref<Halvek::Service::LogSink>(new Halvek::Service::ConsoleLogSink()); }},
      {"syslog", [] { return Ref<Halvek::Service::LogSink>(new Halvek::Service::SyslogLogSink()); }},
   };
   for (const Case& c : cases) {
      EXPECT_FALSE(logger->IsEnabled(5)) << c.kind;
      sink = c.make();
      Halvek::Service::AddLogSink(sink.GetPtr());
      EXPECT_TRUE(logger->IsEnabled(5)) << c.kind;
      logger->SetLevel(Halvek::Service::kLogInfo);
      EXPECT_FALSE(logger->IsEnabled(6)) << c.kind;  // the level still gates
      logger->SetLevel(Halvek::Service::kLogTrivia);
      // Must come before the reference is cleared, since the sink to remove is named by the
      // pointer it holds.
      Halvek::Service::RemoveLogSink(sink.GetPtr());
      sink = nullptr;
      EXPECT_FALSE(logger->IsEnabled(5)) << c.kind;
   }
}

class HalvekFileLogTest : public ::testing::Test {
protected:
   void SetUp() override {
      folder = Sim::ScratchDir() + "/filelog-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
      // Files left by an earlier run would upset the counts and contents that the tests compare.
      std::filesystem::remove_all(folder);
      logger = Logger::CreateLogger(nullptr, "HalvekFileLogTest");
   }
   void TearDown() override {
      if (sink) {
         Halvek::Service::RemoveLogSink(sink.GetPtr());
      }
      Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
      std::filesystem::remove_all(folder);
   }
   // Returns an empty string when the file cannot be opened, so a missing file reads like an empty
   // one.
   static std::string Read(const std::string& path) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
   }

   // A line of the same length in every process, so that where the sink rolls is known.
   static Halvek::Service::LogRecord Record(const std::string& tag) {
      Halvek::Service::LogRecord record;
      record.level = 5;
      record.logger = "HalvekFileLogTest";
      record.text = tag;
      // Fixed, since a real thread id could have a different number of digits in another process
      // and change the line's length.
      record.threadId = 1;
      return record;
   }
   // Writes the tags from "from" up to but not including "to", straight to the sink without the
   // logger's level check. Put("p", 0, 6) writes p00 to p05; a one-letter prefix and numbers below
   // 100 keep each tag three characters long.
   void Put(const char* prefix, int from, int to) {
      char tag[8];
      for (int i = from; i < to; ++i) {
         std::snprintf(tag, sizeof tag, "%s%02d", prefix, i);
         sink->Write(Record(tag));
      }
   }
   // The tags of the file's lines, in order.
   std::string Tags(const std::string& name) const {
      std::istringstream lines(Read(folder + "/" + name));
      std::string line;
      std::string tags;
      while (std::getline(lines, line)) {
         // The tag is what follows the last "] " of the line, so the varying front part does not
         // matter.
         tags += (tags.empty() ? "" : " ") + line.substr(line.rfind("] ") + 2);
      }
      return tags;
   }
   // Each file in the folder by the inode it names, to tell a renamed file.
   std::map<std::string, ino_t> Files() const {
      // A rename keeps the inode, so after a roll the same name maps to a different inode.
      // Comparing two of these maps shows renames that a list of names would miss.
      std::map<std::string, ino_t> files;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
         struct stat info {};
         ::stat(entry.path().c_str(), &info);
         files[entry.path().filename().string()] = info.st_ino;
      }
      return files;
   }

   std::string folder;
   Ref<Halvek::Service::FileLogSink> sink;
   Ref<Logger> logger;
};

TEST_F(HalvekFileLogTest, LinesShowLevelLoggerAndOpId) {
   sink = new Halvek::Service::FileLogSink(folder, "quarnmgmt-tools", 524288, 5);
   Halvek::Service::AddLogSink(sink.GetPtr());
   Halvek::Service::SetLogContext("opID", "Main");
   logger->Log(4, "Log facility for library initialization failed!");
   // Read while the sink is still attached, so the line must have reached the file by the time Log
   // returns.
   const std::string text = Read(folder + "/quarnmgmt-tools.log");
   EXPECT_NE(text.find(" warning "), std::string::npos) << text;
   EXPECT_NE(text.find("[HalvekFileLogTest opID=Main] Log facility for library initialization failed!\n"), std::string::npos)
      << text;
}

TEST_F(HalvekFileLogTest, RollsBySizeAndKeepsTheFileCount) {
   // At most 400 bytes a file and 3 files, counting the current one. The 40 messages alone come to
   // 10 * 36 + 30 * 37 = 1470 bytes, more than the 1200 that three files hold, so the oldest lines
   // must be gone.
   sink = new Halvek::Service::FileLogSink(folder, "roll", 400, 3);
   Halvek::Service::AddLogSink(sink.GetPtr());
   for (int i = 0; i < 40; ++i) {
      logger->Log(5, "line number %1 with some padding text", i);
   }
   namespace fs = std::filesystem;
   EXPECT_TRUE(fs::exists(folder + "/roll.log"));
   EXPECT_TRUE(fs::exists(folder + "/roll.1.log"));
   EXPECT_TRUE(fs::exists(folder + "/roll.2.log"));
   EXPECT_FALSE(fs::exists(folder + "/roll.3.log"));
   int files = 0;
   for (const auto& entry : fs::directory_iterator(folder)) {
      ++files;
      EXPECT_LE(fs::file_size(entry.path()), 400u) << entry.path();
   }
   EXPECT_EQ(files, 3);
   EXPECT_NE(Read(folder + "/roll.log").find("line number 39 "), std::string::npos);
   EXPECT_EQ(Read(folder + "/roll.2.log").find("line number 0 "), std::string::npos);  // rolled away
}

// A forked child logs through the sink it inherited, more than would roll it several times, while
// the parent also logs and rolls: only the parent renames, on its own count, and the child's lines
// go to the file that has the log's name.
TEST_F(HalvekFileLogTest, OnlyTheOpeningProcessRollsAForkedChildAppends) {
   const std::int64_t line = static_cast<std::int64_t>(Halvek::Service::FormatLogLine(Record("p00")).size());
   // Room for exactly four lines a file. The six lines below fill one file with p00 to p03, which
   // rolls away when p04 comes, leaving p04 and p05 in roll.log: two files before the fork.
   sink = new Halvek::Service::FileLogSink(folder, "roll", 4 * line, 5);
   Halvek::Service::AddLogSink(sink.GetPtr());
   Put("p", 0, 6);
   const std::map<std::string, ino_t> beforeFork = Files();
   ASSERT_EQ(beforeFork.size(), 2u);

   int toParent[2];
   int toChild[2];
   ASSERT_EQ(pipe(toParent), 0);
   ASSERT_EQ(pipe(toChild), 0);
   const pid_t pid = fork();
   ASSERT_GE(pid, 0);
   if (pid == 0) {
      alarm(10);
      close(toParent[0]);
      // The child must give up its copy of this write end, or its read below would never see end
      // of file if the parent went away.
      close(toChild[1]);
      char byte = 0;
      Put("c", 0, 12);
      // The byte tells the parent that the first twelve lines are written; the read then holds the
      // child back until the parent has rolled.
      if (write(toParent[1], &byte, 1) != 1 || read(toChild[0], &byte, 1) != 1) {
         _exit(1);
      }
      Put("c", 12, 13);
      // Leaves without running the test's destructors or TearDown, which would remove the folder
      // that the parent is still using.
      _exit(0);
   }
   // With the parent's copy closed, its read below returns 0 if the child dies early, instead of
   // blocking.
   close(toParent[1]);
   close(toChild[0]);
   // Whatever fails below, the child is let go and reaped.
   struct Child {
      pid_t pid;
      int go;
      int status = -1;
      // Closing the pipe first releases a child still waiting in its read, so waitpid does not
      // wait on a child that waits on us. After the child is reaped, pid is 0 and a second call,
      // as from the destructor, just returns the kept status.
      int Finish() {
         if (go >= 0) {
            close(go);
            go = -1;
         }
         if (pid > 0 && waitpid(pid, &status, 0) == pid) {
            pid = 0;
         }
         return status;
      }
      ~Child() { Finish(); }
   } child{pid, toChild[1]};

   char byte = 0;
   const bool childWrote = read(toParent[0], &byte, 1) == 1;
   close(toParent[0]);
   ASSERT_TRUE(childWrote);
   EXPECT_EQ(Files(), beforeFork) << "the child renamed a file";
   // The parent has counted two lines in this file, whatever the child added. p06 and p07 make
   // four, so p08 rolls it.
   Put("p", 6, 10);  // rolls once, where it would have without the child
   ASSERT_EQ(write(child.go, &byte, 1), 1);
   // Waits for the child to end, so c12 is in the file before p10 is written.
   const int status = child.Finish();
   ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
   Put("p", 10, 14);

   EXPECT_EQ(Files().size(), 4u);
   EXPECT_EQ(Tags("roll.log"), "p12 p13");
   // The file that p08 opened: the child's c12 went to it by name and did not count towards the
   // parent's four lines, so the next roll comes at p12.
   EXPECT_EQ(Tags("roll.1.log"), "p08 p09 c12 p10 p11");
   EXPECT_EQ(Tags("roll.2.log"), "p04 p05 c00 c01 c02 c03 c04 c05 c06 c07 c08 c09 c10 c11 p06 p07");
   EXPECT_EQ(Tags("roll.3.log"), "p00 p01 p02 p03");
}

TEST_F(HalvekFileLogTest, FolderGoesThroughTheHostPathSetting) {
   Sim::SetSetting("halvek.path./var/log", folder + "/mapped");
   sink = new Halvek::Service::FileLogSink("/var/log/", "tools", 524288, 5);
   // The setting is needed just while the sink is constructed: the mapped path is kept afterwards.
   // The key has no trailing slash, yet matches the folder given with one.
   Sim::EraseSetting("halvek.path./var/log");
   EXPECT_EQ(sink->GetPath(), folder + "/mapped/tools.log");
   EXPECT_TRUE(sink->IsOpen());
}

} // namespace
