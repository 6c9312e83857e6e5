// Extended parameters and policies of storage objects against the simulated host. The object
// layer publishes an object's HA metadata in the cluster directory, so a set of
// "quarn.HAMetaData" becomes the object's HA_METADATA entry there.
#include "kestan/Kestan.h"
#include "kestan/KestanSim.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "KestanJournal.h"
#include "garvo/MsgList.h"
#include "norvex/ExprMsh.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

// The key-value set behind a DDBHandle. DDBCreate allocates it and DDBDestroy deletes it; list
// entries merely point to it.
struct DDB {
  std::map<std::string, std::string> values;
};

namespace {

constexpr uint8_t kHaMetadataType = 22;
constexpr int kObjectClassQuarn = 3;
const char kQuarnUriPrefix[] = "quarn://";
const char kHaMetadataKey[] = "quarn.HAMetaData";

// Sets created and not yet destroyed, so that a test can see whether its code released them all.
std::atomic<int> gLiveKeyValueSets{0};

// The object layer's record of an HA_METADATA entry.
struct HaMetadataRecord {
  char* haMetadata;
  uint32_t flags;
};

// The offset of flags lets the attribute form mark haMetadata as present; the encoder below sets
// EXPR_ATTR_PRESENT there itself.
const ExprMshAttrDesc kHaMetadataTable[] = {
  {EXPR_TYPE_STRING, offsetof(HaMetadataRecord, haMetadata), offsetof(HaMetadataRecord, flags), "haMetadata",
   {0, 0, 0, 0}},
  {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

// The record borrows the text's buffer for the length of the call, hence the const_cast. The
// payload is copied into a string and then returned to the allocator that made it. A failure gives
// an empty string, which PutHaMetadata would store as the payload.
std::string EncodeHaMetadata(const std::string& text) {
  HaMetadataRecord record{const_cast<char*>(text.c_str()), EXPR_ATTR_PRESENT};
  void* payload = nullptr;
  uint32_t length = 0;
  if (ExprMsh_MshSingleAttributeList(&exprDefaultAlloc, kHaMetadataTable, &record, "NorvexHAMetadata", &payload,
                                     &length) != EXPRMSH_OK) {
    return std::string();
  }
  std::string bytes(static_cast<const char*>(payload), length);
  exprDefaultAlloc.free(&exprDefaultAlloc, payload);
  return bytes;
}

// The object of a "quarn://<UUID>" URI; false for anything else.
bool ObjectOfUri(const char* uri, QUARNUUID& object) {
  // sizeof counts the NUL, so one is taken off: the prefix has 8 characters in an array of 9.
  if (uri == nullptr || std::strncmp(uri, kQuarnUriPrefix, sizeof kQuarnUriPrefix - 1) != 0) return false;
  const std::string text(uri + sizeof kQuarnUriPrefix - 1);
  object = Norvex::Test::UuidFromText(text);
  // Formatting the parsed UUID again and comparing it with the input refuses malformed text,
  // trailing characters and any spelling other than the one UuidToText produces.
  return Norvex::Test::UuidToText(object) == text;
}

// Gives an empty string both for a payload that does not decode and for one without the text, so
// callers cannot tell these apart.
std::string DecodeHaMetadata(const std::string& payload) {
  HaMetadataRecord record{};
  if (ExprMsh_UmshSingleAttributeList(&exprDefaultAlloc, kHaMetadataTable, payload.data(),
                                      static_cast<uint32_t>(payload.size()), "NorvexHAMetadata",
                                      &record) != EXPRMSH_OK) {
    return std::string();
  }
  // The text is copied before the record's own allocation is released below.
  std::string text = record.haMetadata != nullptr ? record.haMetadata : "";
  ExprMsh_DeallocStructure(&exprDefaultAlloc, kHaMetadataTable, &record);
  return text;
}

// Removes the object's HA_METADATA entries whatever their cluster or owner, whereas PutHaMetadata
// writes just the one owned by this host in the local cluster. The type is masked before comparing
// because the header field can carry other bits.
void RemoveHaMetadata(const QUARNUUID& object) {
  for (const Norvex::Test::StoredEntry& entry : Norvex::Test::Entries()) {
    if ((entry.header.type & NORVEX_ENTRY_TYPE_MASK) == kHaMetadataType &&
        std::memcmp(entry.header.uuid.bytes, object.bytes, sizeof object.bytes) == 0) {
      Norvex::Test::RemoveEntry(entry.cluster, kHaMetadataType, entry.header.uuid, entry.header.owner);
    }
  }
}

// One item as the object layer carries it out.
Kestan_Status SetItem(const Kestan_ListEntry& item) {
  QUARNUUID object;
  if (item.kind != KESTAN_LIST_KIND_EXT_PARAMS || item.params == nullptr || !ObjectOfUri(item.uri, object)) {
    return KESTAN_STATUS(KESTAN_ERR_FAILED, EINVAL);
  }
  // A test can fail a single object through "kestan.item.<UUID>". A value that does not read as a
  // failure is ignored and the item is carried out as usual.
  const std::string injected = Sim::GetSetting(std::string("kestan.item.") + Norvex::Test::UuidToText(object));
  if (!injected.empty()) {
    const Kestan_Status status = static_cast<Kestan_Status>(std::strtoull(injected.c_str(), nullptr, 0));
    if (KESTAN_FAILED(status)) return status;
  }
  const DDB* values = item.params->keyValues;
  // The empty iterator is a placeholder for an item without a key-value set; the test below checks
  // for the null set first, so it is not compared.
  auto metadata = values == nullptr ? std::map<std::string, std::string>::const_iterator()
                                    : values->values.find(kHaMetadataKey);
  if (values != nullptr && metadata != values->values.end()) {
    Kestan::SimHost::PutHaMetadata(object, metadata->second);
  } else {
    // A missing set, or one without the metadata key, clears the object's metadata. An empty text
    // under the key is still a put.
    RemoveHaMetadata(object);
  }
  return KESTAN_OK;
}

}  // namespace

namespace Kestan {
namespace SimHost {

int GetLiveKeyValueSets() { return gLiveKeyValueSets.load(); }

void PutHaMetadata(const QUARNUUID& object, const std::string& text) {
  Norvex::Test::PutEntry(Norvex::Test::GetLocalCluster(), kHaMetadataType, object, Norvex::Test::GetSelfUuid(),
                         EncodeHaMetadata(text));
}

// Keyed by object, so if two clusters or owners hold an entry for the same object, the one visited
// last wins.
std::map<std::string, std::string> GetHaMetadata() {
  std::map<std::string, std::string> texts;
  for (const Norvex::Test::StoredEntry& entry : Norvex::Test::Entries()) {
    if ((entry.header.type & NORVEX_ENTRY_TYPE_MASK) == kHaMetadataType) {
      texts[Norvex::Test::UuidToText(entry.header.uuid)] = DecodeHaMetadata(entry.payload);
    }
  }
  return texts;
}

std::string StatusText(int kind, int errorNumber) {
  return Kestan_Err2String(KESTAN_STATUS(kind, errorNumber));
}

}  // namespace SimHost
}  // namespace Kestan

extern "C" {

// The kind of error sits in the low byte: a status of 0x503 gives 3.
int Kestan_GetErrorType(Kestan_Status status) { return static_cast<int>(status & 0xffu); }

// The text lives in a buffer per thread, so the pointer holds until the next call on the same
// thread; a caller that needs it longer must copy it, as StatusText does by returning a string.
const char* Kestan_Err2String(Kestan_Status status) {
  static thread_local std::string text;
  if (!KESTAN_FAILED(status)) {
    text = "Success";
  } else {
    const int number = KESTAN_ERROR_NUMBER(status);
    text = "Kestan error " + std::to_string(Kestan_GetErrorType(status)) + " (" +
           (number != 0 ? std::strerror(number) : "no system error") + ")";
  }
  return text.c_str();
}

// Every set handed out here needs one DDBDestroy, which also brings the live count back down.
Kestan_Status DDBCreate(DDBHandle* handle) {
  if (handle == nullptr) return KESTAN_STATUS(KESTAN_ERR_FAILED, EINVAL);
  *handle = new DDB;
  ++gLiveKeyValueSets;
  return KESTAN_OK;
}

// Key and value are copied into the set, so the caller's buffers may go away afterwards. Setting a
// key again replaces its value.
Kestan_Status DDBSet(DDBHandle handle, const char* key, const char* value) {
  if (handle == nullptr || key == nullptr || value == nullptr) return KESTAN_STATUS(KESTAN_ERR_FAILED, EINVAL);
  handle->values[key] = value;
  return KESTAN_OK;
}

void DDBDestroy(DDBHandle handle) {
  // Destroying a null handle does nothing and must not lower the live count.
  if (handle == nullptr) return;
  delete handle;
  --gLiveKeyValueSets;
}

// Success means that the items were processed, not that they succeeded: each result is in the
// item's own status. The timeout is recorded but has no effect. The journal line is put together
// first so that refused calls show up too.
Kestan_Status Kestan_ListSetExtParams(Kestan_ListEntry* entries, uint32_t count, int64_t timeout) {
  std::string uris;
  // The check for null is part of the loop condition so that a line can be built even for a call
  // without entries, which is refused just after.
  for (uint32_t i = 0; i < count && entries != nullptr; ++i) {
    if (i != 0) uris += ",";
    uris += entries[i].uri != nullptr ? entries[i].uri : "(null)";
  }
  std::string line =
      "ListSetExtParams count=" + std::to_string(count) + " timeout=" + std::to_string(timeout) + " uris=" + uris;
  if (entries == nullptr && count != 0) {
    Kestan::Record(line + " failed bad arguments");
    return KESTAN_STATUS(KESTAN_ERR_FAILED, EINVAL);
  }
  if (!Kestan::IsInitialized()) {
    Kestan::Record(line + " failed not initialised");
    return KESTAN_STATUS(KESTAN_ERR_NOT_INITIALIZED, EINVAL);
  }
  if (Sim::ConsumeFailure("kestan.ListSetExtParams")) {
    const Kestan_Status status = Kestan::InjectedStatus("kestan.ListSetExtParams");
    // Items the library had not reached keep the status their caller gave them.
    Kestan::Record(line + " failed " + Kestan::StatusNumberText(status));
    // When the whole call fails, no item is carried out and the directory stays as it was. Just
    // the items with a valid URI and a setting of their own get a status.
    for (uint32_t i = 0; i < count; ++i) {
      QUARNUUID object;
      if (ObjectOfUri(entries[i].uri, object)) {
        const std::string injected =
            Sim::GetSetting(std::string("kestan.item.") + Norvex::Test::UuidToText(object));
        if (!injected.empty()) entries[i].status = std::strtoull(injected.c_str(), nullptr, 0);
      }
    }
    return status;
  }
  Kestan::Record(line);
  // A failing item does not stop the ones after it.
  for (uint32_t i = 0; i < count; ++i) entries[i].status = SetItem(entries[i]);
  return KESTAN_OK;
}

char* Kestan_GetURIPrefix(int objectClass) {
  const std::string prefix =
      objectClass == kObjectClassQuarn ? kQuarnUriPrefix : "class" + std::to_string(objectClass) + "://";
  return strdup(prefix.c_str());
}

// A policy is journalled but not stored anywhere, and the two unnamed arguments are ignored. The
// message list is optional; a refusal adds one message if it is there.
Kestan_Status Kestan_SetPolicy(const char* uri, const char* policy, void*, void*, MsgList** messages) {
  std::string line = std::string("SetPolicy ") + (uri != nullptr ? uri : "(null)") + " " +
                     (policy != nullptr ? policy : "(null)");
  if (uri == nullptr || policy == nullptr) {
    Kestan::Record(line + " refused");
    if (messages != nullptr) MsgList_Append(messages, "kestan.policy.badArguments", "%s", "Missing object or policy");
    return KESTAN_STATUS(KESTAN_ERR_FAILED, EINVAL);
  }
  if (Sim::ConsumeFailure("kestan.SetPolicy")) {
    Kestan::Record(line + " refused");
    if (messages != nullptr) {
      // Passing the configured text through "%s" keeps percent signs in it from being read as
      // format directives.
      MsgList_Append(messages, "kestan.policy.refused", "%s",
                     Sim::GetSetting("kestan.SetPolicy.message", "Policy refused").c_str());
    }
    return Kestan::InjectedStatus("kestan.SetPolicy");
  }
  Kestan::Record(line);
  return KESTAN_OK;
}

}  // extern "C"
