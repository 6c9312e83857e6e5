// The I/O counters the kernel-control plug-in keeps about objects, as name/value pairs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "brask/Brask.h"
#include "quarnmgmt-types/host/host.h"
#include "ulkctl/QuarnPlugin.h"

// Sets the 26 reported counters of the record under their names.
void VexoStatsToKeyValues(const CtlVexoStats& stats, std::map<std::string, std::uint64_t>& values);

// The pairs in plain byte order of their names, each value as decimal text.
void GetVexoStatsKeyValues(const CtlVexoStats& stats, Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>& _result);
