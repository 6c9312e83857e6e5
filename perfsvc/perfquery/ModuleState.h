#pragma once

#include "halvek/Logger.h"

namespace QuarnPerfQuery {

constexpr int kDefaultCollectInterval = 300;

// The logger "QuarnPerfQuery" that every message of the module goes to.
Halvek::Service::Logger* ModuleLogger();

// Sampling interval in seconds for specs that give none; written under the interpreter lock,
// read by queries that run without it.
int GetCollectInterval();
void SetCollectInterval(int seconds);

} // namespace QuarnPerfQuery
