// The core services at work: the thread pool on its virtual clock, a captured log line and a
// configuration key laid over by an XML file.
#include "halvek/Clock.h"
#include "halvek/Config.h"
#include "halvek/LogContext.h"
#include "halvek/LogSink.h"
#include "halvek/Logger.h"
#include "halvek/ThreadPool.h"
#include "sim/SimHost.h"

#include <cstdio>
#include <fstream>
#include <string>

using Halvek::Ref;
using Halvek::System::ScheduledItem;

namespace {

// Taken right after the manual pool is created, so the printed times count from the start of its
// virtual clock.
std::int64_t gStart = 0;

void Say(const std::string& what) {
   const double seconds = static_cast<double>(Halvek::System::GetMonotonicTimeUs() - gStart) / 1e6;
   // Prints the op id current while the item runs, not the one at the time of posting; that makes
   // visible whether the pool carried it over.
   std::printf("  t=%6.3fs  opID=%-8s %s\n", seconds, Halvek::Service::GetOpId().c_str(), what.c_str());
}

void ShowPool() {
   std::printf("Thread pool in manual mode: posting only queues; the clock moves when we say.\n");
   Halvek::System::ThreadPoolOptions options;
   options.manual = true;
   Ref<Halvek::System::ThreadPool> pool = Halvek::System::ThreadPool::Create(options);
   gStart = Halvek::System::GetMonotonicTimeUs();

   Halvek::Service::SetLogContext("opID", "req-1");
   pool->ScheduleWorkItem([] { Say("work item posted under req-1"); });
   // Delays are in microseconds, so 30000000 is 30 s.
   pool->ScheduleTimer(30000000, [](ScheduledItem*) { Say("30 s timer armed under req-1"); });
   Halvek::Service::SetLogContext("opID", "req-2");
   pool->ScheduleTimer(5000000, [](ScheduledItem*) { Say("5 s timer armed under req-2"); });
   pool->ScheduleTimer(5000000, [](ScheduledItem*) { Say("second 5 s timer: same due time, armed later"); });
   // The reference is kept because cancelling needs the item itself.
   Ref<ScheduledItem> cancelled = pool->ScheduleTimer(10000000, [](ScheduledItem*) { Say("never runs"); });
   Ref<Halvek::System::WorkQueue> queue = pool->CreateWorkQueue("quarnmgmtd.ObjectMonitor", 16, 1, "");
   for (int i = 1; i <= 3; ++i) {
      // i is captured by value, since the items run long after the loop variable is gone.
      queue->ScheduleWorkItem([i] { Say("serial queue item " + std::to_string(i)); });
   }
   // Cleared before anything runs, so an op id printed by an item must have come with the item.
   Halvek::Service::ClearLogContext("opID");

   std::printf("Cancel the 10 s timer before it runs: %s\n", cancelled->Cancel() ? "stopped" : "too late");
   std::printf("Run what is pending now:\n");
   // Runs the posted work item and the queue's items. The timers stay pending because the clock
   // has not moved yet.
   pool->RunPending();
   std::printf("Advance the virtual clock by 60 s (costs no real time):\n");
   // The due times of 5 s, 5 s and 30 s all lie within the 60 s. The two equal ones run in the
   // order they were armed.
   pool->AdvanceClock(60000000);
   // The timer was already stopped, so this second Cancel has nothing left to stop.
   std::printf("Cancel the 10 s timer again: %s\n\n", cancelled->Cancel() ? "stopped" : "already settled");
   pool->Shutdown();
}

void ShowCapturedLog() {
   std::printf("A log line as tests capture it (logger, level, op id, text):\n");
   Ref<Halvek::Service::CaptureLogSink> capture(new Halvek::Service::CaptureLogSink());
   // The sink is registered by plain pointer and removed again before capture goes out of scope.
   // Lines are collected just between the two calls, so the list holds the single line logged
   // here.
   Halvek::Service::AddLogSink(capture.GetPtr());
   Ref<Halvek::Service::Logger> logger = Halvek::Service::Logger::CreateLogger(nullptr, "QuarnSystem");
   Halvek::Service::SetLogContext("opID", "Main");
   // %1 is replaced by the first argument, so the captured text ends in
   // "quarnAccessUpdateTime:60".
   logger->Log(Halvek::Service::kLogInfo, "Loaded config, quarnAccessUpdateTime:%1", 60);
   Halvek::Service::ClearLogContext("opID");
   Halvek::Service::RemoveLogSink(capture.GetPtr());
   for (const auto& line : capture->GetLines()) {
      std::printf("  (%s, %d %s, %s, \"%s\")\n\n", line.logger.c_str(), line.level,
                  Halvek::Service::LogLevelName(line.level), line.opId.c_str(), line.text.c_str());
   }
}

void ShowConfigOverlay() {
   std::printf("Configuration: a scratch default laid over by an XML file:\n");
   const std::string path = Sim::ScratchDir() + "/foundation-demo-config.xml";
   // The temporary stream is destroyed at the end of this statement, which flushes and closes the
   // file before it is read below. The root element is not part of a key: the value is found under
   // PyQuarnMOProvider/quarnSystem/quarnAccessUpdateTime.
   std::ofstream(path) << "<config>\n  <PyQuarnMOProvider>\n    <quarnSystem>\n"
                          "      <quarnAccessUpdateTime>120</quarnAccessUpdateTime>\n"
                          "    </quarnSystem>\n  </PyQuarnMOProvider>\n</config>\n";
   Ref<Halvek::Service::Config> config = Halvek::Service::CreateScratchConfig();
   config->SetInt("PyQuarnMOProvider/quarnSystem/quarnAccessUpdateTime", 60);
   config->SetString("log/name", "quarnmgmt-tools");
   // Relative to the section PyQuarnMOProvider, while SetInt above used the full path.
   const char* key = "quarnSystem/quarnAccessUpdateTime";
   std::printf("  scratch default  %s = %d\n", key, config->GetSection("PyQuarnMOProvider")->GetIntOr(key, 0));
   // Keys present in the file replace those in config, so 60 becomes 120. Keys the file lacks,
   // such as log/name, keep their value.
   config->Merge(*Halvek::Service::CreateXmlFileConfig(path));
   std::printf("  after the file   %s = %d  (section \"PyQuarnMOProvider\")\n", key,
               config->GetSection("PyQuarnMOProvider")->GetIntOr(key, 0));
   std::printf("  untouched        log/name = %s\n", config->GetStringOr("log/name", "").c_str());
   std::remove(path.c_str());
}

} // namespace

int main() {
   std::printf("== Core services ==\n");
   ShowPool();
   ShowCapturedLog();
   ShowConfigOverlay();
   std::printf("\n");
   return 0;
}
