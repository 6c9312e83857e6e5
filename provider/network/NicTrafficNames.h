// The storage interfaces' names by traffic type, as "quarnsystem.nics" and GetQuarnNicConfigs
// hand them out: key "quarn" and key "witness", each with a text array.
#pragma once

#include "QuarnNicConfig.h"
#include "brask/Brask.h"

#include <string>
#include <vector>

namespace Nerra {

struct NicTrafficNames {
   Halvek::Ref<Brask::Array<std::string>> quarn = new Brask::Array<std::string>();
   Halvek::Ref<Brask::Array<std::string>> witness = new Brask::Array<std::string>();
};

// An interface with both flags is in both arrays, one with neither in none; names keep the
// list's order.
NicTrafficNames SplitNicNamesByTraffic(const std::vector<Quarnsvc::QuarnNicConfig>& nics);

void AppendKeyAnyValue(Brask::DataArray<Brask::KeyAnyValue>& list, const std::string& key, Brask::Any* value);

} // namespace Nerra
