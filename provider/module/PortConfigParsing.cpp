/*
 * Turns the "port" list of a Python options dictionary into native interface configurations.
 * ParsePortConfig hands each entry to ParseEntry, which runs ParseKeys over three tables that pair
 * a key with a field and its default. Results gather in a local list and reach the caller only
 * when the whole list has parsed. A false return leaves a Python error pending, while true with
 * hasPortConfig false means that no usable list was given. The interpreter lock must be held
 * throughout.
 */
#include "PortConfigParsing.h"

#include "ModuleState.h"
#include "halvek/Logger.h"
#include "pynarwen/InterpreterLock.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// The member pointer lets one loop fill different fields. ParseKeys reads key, field and fallback
// by name, so all three row types must keep those names.
struct TextKey {
   const char* key;
   std::string Quarnsvc::QuarnNicConfig::*field;
   const char* fallback;
};

const TextKey kTextKeys[] = {
   {"ulknicName", &Quarnsvc::QuarnNicConfig::ulknicName, ""},  // an entry without it drops the list
   {"upstreamIpV4Address", &Quarnsvc::QuarnNicConfig::upstreamIpV4Address, "224.1.2.3"},
   {"downstreamIpV4Address", &Quarnsvc::QuarnNicConfig::downstreamIpV4Address, "224.2.3.4"},
   {"upstreamIpV6Address", &Quarnsvc::QuarnNicConfig::upstreamIpV6Address, "FF19:0:0:0:0:1:2:3"},
   {"downstreamIpV6Address", &Quarnsvc::QuarnNicConfig::downstreamIpV6Address, "FF19:0:0:0:0:2:3:4"},
};

struct PortKey {
   const char* key;
   std::int32_t Quarnsvc::QuarnNicConfig::*field;
   std::int32_t fallback;
};

const PortKey kPortKeys[] = {
   {"upstreamPort", &Quarnsvc::QuarnNicConfig::upstreamPort, 12345},
   {"downstreamPort", &Quarnsvc::QuarnNicConfig::downstreamPort, 23451},
};

struct FlagKey {
   const char* key;
   bool Quarnsvc::QuarnNicConfig::*field;
   bool fallback;
};

const FlagKey kFlagKeys[] = {
   {"quarnTraffic", &Quarnsvc::QuarnNicConfig::quarnTraffic, true},
   {"witnessTraffic", &Quarnsvc::QuarnNicConfig::witnessTraffic, false},
};

// Strict ASCII; the field ends at the first zero byte.
bool ConvertText(PyObject* value, const char* key, std::string& field) {
   PyObject* encoded = PyUnicode_AsEncodedString(value, "ascii", "strict");
   if (encoded == nullptr) {
      Halvek::Service::Logger::sDefaultLogger->Log(3, "Can't convert string for config->%1", key);
      return false;
   }
   const char* bytes = PyBytes_AS_STRING(encoded);
   field.assign(bytes, strnlen(bytes, static_cast<std::size_t>(PyBytes_GET_SIZE(encoded))));
   Py_DECREF(encoded);
   return true;
}

// Any Python integer, cut to its low 32 bits.
bool ConvertPort(PyObject* value, const char*, std::int32_t& field) {
   const unsigned long long bits = PyLong_AsUnsignedLongLongMask(value);
   // All bits set is also the valid result for -1, so only a pending error marks a failure.
   if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      return false;
   }
   // No port range is enforced: 70000 stays 70000, 4294967297 becomes 1 and -1 stays -1.
   field = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
   return true;
}

bool ConvertFlag(PyObject* value, const char*, bool& field) {
   // Python truth, not a strict bool: the string "false" counts as true. A negative answer means
   // the test itself raised.
   const int truth = PyObject_IsTrue(value);
   if (truth < 0) {
      return false;
   }
   field = truth != 0;
   return true;
}

// Holds a value for the length of its conversion, which may run Python code.
class HeldValue {
public:
   // The dictionary lends its reference, so one is added in case the conversion's Python code
   // removes the entry.
   HeldValue(PyObject* entry, const char* key) : _value(PyDict_GetItemString(entry, key)) { Py_XINCREF(_value); }
   ~HeldValue() {
      if (PyNarwen::HoldsInterpreterLock()) {  // else the finalizing interpreter ends this thread
         Py_XDECREF(_value);
      }
   }
   HeldValue(const HeldValue&) = delete;
   HeldValue& operator=(const HeldValue&) = delete;
   PyObject* Get() const { return _value; }

private:
   PyObject* _value;
};

enum class EntryResult { Parsed, Unnamed, Failed };

// A missing key gives its default; false with the Python error pending when a value fails.
template <typename Key, std::size_t N, typename Convert>
bool ParseKeys(PyObject* entry, const Key (&keys)[N], Convert convert, Quarnsvc::QuarnNicConfig& nic) {
   for (const Key& key : keys) {
      HeldValue value(entry, key.key);
      if (value.Get() == nullptr) {
         nic.*key.field = key.fallback;
      } else if (!convert(value.Get(), key.key, nic.*key.field)) {
         return false;
      }
   }
   return true;
}

EntryResult ParseEntry(PyObject* entry, Quarnsvc::QuarnNicConfig& nic) {
   // Only the key's presence is tested: a None name passes here and then fails in ConvertText with
   // an error.
   if (!PyDict_Check(entry) || PyDict_GetItemString(entry, "ulknicName") == nullptr) {
      return EntryResult::Unnamed;
   }
   // Stops at the first failing table, so no further conversion runs with an error pending.
   const bool parsed = ParseKeys(entry, kTextKeys, ConvertText, nic) && ParseKeys(entry, kPortKeys, ConvertPort, nic) &&
                       ParseKeys(entry, kFlagKeys, ConvertFlag, nic);
   return parsed ? EntryResult::Parsed : EntryResult::Failed;
}

} // namespace

bool ParsePortConfig(PyObject* options, PortConfigList& ports, bool& hasPortConfig) {
   ports.clear();
   hasPortConfig = false;
   HeldValue held(options, "port");
   PyObject* list = held.Get();
   if (list == nullptr) {
      return true;
   }
   if (!PyList_Check(list)) {
      PyErr_Format(PyExc_TypeError, "options[\"port\"] must be a list, not %.200s", Py_TYPE(list)->tp_name);
      return false;
   }
   if (PyList_GET_SIZE(list) == 0) {
      quarnSystemLogger->Log(6, "No extra network configuration");
      hasPortConfig = true;
      return true;
   }
   PortConfigList parsed;
   // The size is read again each round because a conversion may run Python code that changes the
   // list.
   for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
      auto nic = std::make_shared<Quarnsvc::QuarnNicConfig>();
      PyObject* entry = PyList_GET_ITEM(list, i);
      Py_INCREF(entry);
      const EntryResult result = ParseEntry(entry, *nic);
      Py_DECREF(entry);
      if (result == EntryResult::Unnamed) {
         // One unnamed entry discards those parsed before it: a good entry followed by an unnamed
         // one gives empty ports and hasPortConfig false, without an error.
         return true;
      }
      if (result == EntryResult::Failed) {
         return false;
      }
      parsed.push_back(nic);
   }
   ports.swap(parsed);
   hasPortConfig = true;
   return true;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
