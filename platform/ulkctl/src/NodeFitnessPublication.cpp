// The node's fault domain and the publication of its fitness value: the node's NODE_FITNESS
// entry in the host's cluster of the directory.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "InjectedFailure.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnNodeFitness.h"
#include "ulkctl/QuarnUtil.h"

namespace UlkCtl {
namespace Quarn {

const char kNorvexNodeFitnessName[] = "NorvexNodeFitness";
// One field and a closing row without a name; the offset ties the row to the struct's layout.
const ExprMshAttrDesc kNorvexNodeFitnessTable[2] = {
    {EXPR_TYPE_UINT32, offsetof(NorvexNodeFitness, fitness), 0, "fitness", {0, 0, 0, 0}},
    {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

namespace {

// Satisfies the callback parameter of NORVEX_UpdateEntry; whatever it is told is dropped, so
// errors are noticed only through the returned status.
int IgnoreWritten(void*, const NORVEX_EntryHeader*, uint32_t, NORVEX_Status) { return 0; }

}  // namespace

// The value comes straight from the host's settings, after the call has been recorded and an armed
// failure has had its chance.
std::string QuarnUtil::GetFaultDomainId() {
  Sim::Record("ulkctl.util", "GetFaultDomainId");
  FailIfInjected("GetFaultDomainId");
  return Sim::GetSetting("ulkctl.faultDomainId");
}

// Marshals the value, puts an entry header before it and hands both over as one block. Marshalling
// and update failures each throw, the latter with the status number.
void QuarnUtil::UpdateNodeFitnessEntry(const NorvexNodeFitness& fitness) {
  Sim::Record("ulkctl.nodeFitness", "UpdateNodeFitnessEntry " + std::to_string(fitness.fitness));
  FailIfInjected("UpdateNodeFitnessEntry");
  char payload[64];
  uint32_t length = sizeof payload;
  if (ExprMsh_MshSingleStructure(kNorvexNodeFitnessTable, kNorvexNodeFitnessName, &fitness, &length, payload) !=
      EXPRMSH_OK) {
    throw Pellux::Lib::Quarn::QuarnCtlException("Failed to marshal the node fitness entry");
  }
  // Header and payload must be contiguous. Filling with zeros gives the header fields not set
  // below a defined value.
  std::vector<char> entry(NORVEX_HEADER_SIZE + length, '\0');
  auto* header = reinterpret_cast<NORVEX_EntryHeader*>(entry.data());
  header->uuid = Norvex::Test::GetSelfUuid();
  // The node is both the subject and the owner of its entry.
  header->owner = header->uuid;
  header->type = kQuarnNodeFitnessEntryType;
  header->length = length;
  std::copy(payload, payload + length, entry.begin() + NORVEX_HEADER_SIZE);
  const NORVEX_Status status = NORVEX_UpdateEntry(header, IgnoreWritten, nullptr);
  if (status != NORVEX_OK) {
    throw Pellux::Lib::Quarn::QuarnCtlException("Failed to update the node fitness entry: " + std::to_string(status));
  }
}

}  // namespace Quarn
}  // namespace UlkCtl
