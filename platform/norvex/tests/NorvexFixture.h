// One fixture for the directory tests: a fresh directory with synchronous callbacks, and a
// recorder of what subscribers heard.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "norvex/Norvex.h"
#include "norvex/NorvexTest.h"
#include "norvex/QuarnCompliance.h"
#include "sim/SimHost.h"

namespace NorvexTesting {

// Only the first and last bytes are set and the rest stay zero, so tests can tell ids apart by
// `last` and kinds of id by `first`: Uuid(1, 0xd5) starts with d5 and ends with 01.
inline QUARNUUID Uuid(uint8_t last, uint8_t first = 0) {
  QUARNUUID uuid{};
  uuid.bytes[0] = first;
  uuid.bytes[15] = last;
  return uuid;
}

inline NORVEX_Query Query(uint8_t type, uint8_t flags, const QUARNUUID& owner = QUARNUUID{},
                          const QUARNUUID& uuid = QUARNUUID{}, const QUARNUUID& cluster = QUARNUUID{}) {
  NORVEX_Query query{};
  query.type = type;
  query.flags = flags;
  query.owner = owner;
  query.uuid = uuid;
  query.cluster = cluster;
  return query;
}

// One callback as it arrived. Without an entry, uuid is empty and hasEntry is false.
struct Heard {
  bool hasEntry;
  std::string uuid;
  uint32_t length;
  std::string cluster;
  NORVEX_Status status;
};

// Subscribers pass the Recorder as `self`, so it must outlive the subscription. The lock lets
// callbacks arrive on another thread than the one calling Take.
class Recorder {
 public:
  static int Host(void* self, const NORVEX_EntryHeader* entry, uint32_t length, NORVEX_Status status) {
    static_cast<Recorder*>(self)->Add(entry, length, QUARNUUID{}, status);
    return 0;
  }
  static int Cluster(void* self, const NORVEX_EntryHeader* entry, uint32_t length, QUARNUUID cluster,
                     NORVEX_Status status) {
    static_cast<Recorder*>(self)->Add(entry, length, cluster, status);
    return 0;
  }
  // Swaps the list out under the lock, so each call returns only what was heard since the one
  // before.
  std::vector<Heard> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Heard> out;
    out.swap(heard_);
    return out;
  }

 private:
  void Add(const NORVEX_EntryHeader* entry, uint32_t length, const QUARNUUID& cluster, NORVEX_Status status) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back({entry != nullptr, entry ? Norvex::Test::UuidToText(entry->uuid) : std::string(), length,
                      Norvex::Test::UuidToText(cluster), status});
  }
  std::mutex mutex_;
  std::vector<Heard> heard_;
};

class NorvexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
    Norvex::Test::Reset();
    Norvex::Test::ResetCompliance();
    // Comes after Reset, so that the reset cannot undo it.
    Norvex::Test::SetSynchronousDelivery(true);
  }
  void TearDown() override {
    // Lets outstanding deliveries finish before the settings are cleared, so none runs on into the
    // next test.
    Norvex::Test::WaitForDeliveries();
    Sim::ClearSettings();
  }
};

}  // namespace NorvexTesting
