// Tells the simulated host when the library is mapped and unmapped, so callers' load and
// unload behaviour can be checked.
#include "sim/SimHost.h"

namespace {

__attribute__((constructor)) void RecordLoad() { Sim::Record("brimofilter", "loaded " BRIMO_FILTER_VARIANT); }

__attribute__((destructor)) void RecordUnload() { Sim::Record("brimofilter", "unloaded " BRIMO_FILTER_VARIANT); }

}  // namespace
