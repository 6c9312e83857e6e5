// Directory payloads of the record kinds to and from Python dicts of fields.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>

namespace QuarnHostSim {

// A record kind: its entry type, descriptor table and record name.
struct RecordKind;

// Null for an entry type without a record.
const RecordKind* FindRecordKind(std::uint8_t entryType);
// Fields not given are zero; false with a Python error pending for an unknown field or value.
bool RecordPayloadFromDict(const RecordKind* kind, PyObject* fields, std::string& payload);
// A new dict of every field; null with a Python error pending.
PyObject* RecordDictFromPayload(const RecordKind* kind, const std::string& payload);

} // namespace QuarnHostSim
