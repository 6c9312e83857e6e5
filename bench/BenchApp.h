// The application of a benchmark process: a manual pool on the virtual clock and quiet logs.
// Settings the application reads at start are set before the call.
#pragma once

#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/Logger.h"
#include "halvek/ThreadPool.h"
#include "sim/SimHost.h"

inline Halvek::System::ThreadPool* StartBenchApp() {
   Sim::SetSetting("halvek.threadPool.mode", "manual");
   Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
   Halvek::Service::Logger::sDefaultLogger->SetLevel(3);
   return Halvek::Service::GetApp()->GetThreadPool();
}
