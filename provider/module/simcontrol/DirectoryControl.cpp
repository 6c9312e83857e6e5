// Python control of the simulated cluster directory: this host's node, its cluster and the
// cluster's state, entries put and removed, lost updates, and the subscriptions made.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "DirectoryRecords.h"
#include "SimControlParts.h"
#include "SubscrMgr.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"
#include "sim/WaitBound.h"
#include "ulkctl/QuarnUtil.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace Test = Norvex::Test;

using QuarnHostSim::ParseUuid;

// Reads the setting on each call, so a change made by SetLocalCluster is seen at once. Until one
// is set, or after ResetDirectory, the zero UUID is returned.
QUARNUUID LocalCluster() {
   // The cluster that queries without a cluster follow; the directory keeps it.
   return Test::UuidFromText(Sim::GetSetting("norvex.localCluster", Test::UuidToText(QUARNUUID{})));
}

PyObject* ResetDirectory(PyObject*, PyObject*) {
   // The wait runs without the interpreter lock, since a delivery that needs the lock could not
   // finish while this thread held it. It comes before the reset so that pending deliveries finish
   // against the old state.
   Py_BEGIN_ALLOW_THREADS
   Test::WaitForDeliveries();
   Py_END_ALLOW_THREADS
   Test::Reset();
   // The setting lives outside the directory; left in place, LocalCluster would go on returning
   // the former cluster.
   Sim::EraseSetting("norvex.localCluster");
   Py_RETURN_NONE;
}

PyObject* SetSelfUuid(PyObject*, PyObject* args) {
   PyObject* text = nullptr;
   QUARNUUID uuid;
   // The "U" format accepts a str and gives a borrowed reference, so nothing is released here. The
   // UUID is parsed just when the arguments were, and either failure returns with its error
   // pending.
   if (!PyArg_ParseTuple(args, "U:set_self_uuid", &text) || !ParseUuid(text, uuid, "self UUID")) {
      return nullptr;
   }
   Test::SetSelfUuid(uuid);
   Py_RETURN_NONE;
}

PyObject* SetLocalCluster(PyObject*, PyObject* args) {
   PyObject* text = nullptr;
   QUARNUUID uuid;
   if (!PyArg_ParseTuple(args, "U:set_local_cluster", &text) || !ParseUuid(text, uuid, "cluster UUID")) {
      return nullptr;
   }
   Test::SetLocalCluster(uuid);
   // The directory and the setting must change together, because LocalCluster reads the setting
   // and not the directory.
   Sim::SetSetting("norvex.localCluster", Test::UuidToText(uuid));
   Py_RETURN_NONE;
}

// The node type the kernel-control library reports and the directory keeps for the local cluster.
PyObject* SetNodeType(PyObject*, PyObject* args) {
   unsigned int nodeType = 0;
   if (!PyArg_ParseTuple(args, "I:set_node_type", &nodeType)) {
      return nullptr;
   }
   // The type is kept in two places, as text in the settings and as a number in the directory. The
   // cluster is resolved at this moment, so a script that wants another local cluster has to set
   // it first.
   Sim::SetSetting("ulkctl.nodeType", std::to_string(nodeType));
   Test::SetNodeType(LocalCluster(), nodeType);
   Py_RETURN_NONE;
}

PyObject* SetClusterStatus(PyObject*, PyObject* args) {
   unsigned int status = 0;
   PyObject* cluster = Py_None;
   QUARNUUID uuid;
   if (!PyArg_ParseTuple(args, "I|O:set_cluster_status", &status, &cluster) ||
       !ParseUuid(cluster, uuid, "cluster UUID")) {
      return nullptr;
   }
   // The default is told by the None object itself, not by the parsed UUID, so a zero UUID given
   // as text is used as it stands.
   Test::SetClusterStatus(cluster == Py_None ? LocalCluster() : uuid, status);
   Py_RETURN_NONE;
}

// Reads the key shared by the raw put and the remove. A non-null `payload` adds a pointer and a
// length to the parsed items, so it must go with a format that has "y#" after the two UUIDs. On
// false the Python error is pending and the outputs may be partly filled.
bool ParseEntryKey(PyObject* args, const char* format, unsigned int& type, QUARNUUID& uuid, QUARNUUID& owner,
                   QUARNUUID& cluster, const char** payload, Py_ssize_t* payloadLength) {
   PyObject* uuidText = nullptr;
   PyObject* ownerText = nullptr;
   PyObject* clusterText = Py_None;
   const bool parsed = payload != nullptr
                          ? PyArg_ParseTuple(args, format, &type, &uuidText, &ownerText, payload, payloadLength,
                                             &clusterText)
                          : PyArg_ParseTuple(args, format, &type, &uuidText, &ownerText, &clusterText);
   if (!parsed || !ParseUuid(uuidText, uuid, "entry UUID") || !ParseUuid(ownerText, owner, "owner UUID") ||
       !ParseUuid(clusterText, cluster, "cluster UUID")) {
      return false;
   }
   // The range check also makes the callers' casts to one byte lossless; without it, 257 would
   // turn into type 1.
   if (type < 1 || type > 63) {
      PyErr_Format(PyExc_ValueError, "entry type %u is outside 1 to 63", type);
      return false;
   }
   if (clusterText == Py_None) {
      cluster = LocalCluster();
   }
   return true;
}

PyObject* PutRawEntry(PyObject*, PyObject* args) {
   unsigned int type = 0;
   QUARNUUID uuid, owner, cluster;
   const char* payload = nullptr;
   Py_ssize_t length = 0;
   // The "y#" format writes a Py_ssize_t length, as PY_SSIZE_T_CLEAN asks for. The bytes stay
   // owned by the caller's argument, which lives for the whole call.
   if (!ParseEntryKey(args, "IUUy#|O:put_raw_entry", type, uuid, owner, cluster, &payload, &length)) {
      return nullptr;
   }
   // Declared before the macro, because Py_BEGIN_ALLOW_THREADS opens a block that
   // Py_END_ALLOW_THREADS closes, and the revision is read after it. The payload is copied with
   // its length, so zero bytes inside it are kept.
   NORVEX_EntryHeader header;
   Py_BEGIN_ALLOW_THREADS
   header = Test::PutEntry(cluster, static_cast<std::uint8_t>(type), uuid, owner, std::string(payload, length));
   Py_END_ALLOW_THREADS
   return PyLong_FromUnsignedLongLong(header.revision);
}

PyObject* RemoveEntry(PyObject*, PyObject* args) {
   unsigned int type = 0;
   QUARNUUID uuid, owner, cluster;
   if (!ParseEntryKey(args, "IUU|O:remove_entry", type, uuid, owner, cluster, nullptr, nullptr)) {
      return nullptr;
   }
   // Carries the result out of the block the macros form; the Python bool is made after the
   // interpreter lock is back.
   bool removed = false;
   Py_BEGIN_ALLOW_THREADS
   removed = Test::RemoveEntry(cluster, static_cast<std::uint8_t>(type), uuid, owner);
   Py_END_ALLOW_THREADS
   return PyBool_FromLong(removed);
}

PyObject* Overflow(PyObject*, PyObject* args) {
   PyObject* cluster = Py_None;
   QUARNUUID uuid;
   if (!PyArg_ParseTuple(args, "|O:overflow", &cluster) || !ParseUuid(cluster, uuid, "cluster UUID")) {
      return nullptr;
   }
   // Chosen before the interpreter lock is released, so the block below touches no Python object.
   const QUARNUUID target = cluster == Py_None ? LocalCluster() : uuid;
   Py_BEGIN_ALLOW_THREADS
   Test::Overflow(target);
   Py_END_ALLOW_THREADS
   Py_RETURN_NONE;
}

// The entry type of a name such as "DISK"; 0 with a ValueError for a name without a record.
std::uint8_t RecordEntryType(const char* name, const QuarnHostSim::RecordKind** kind) {
   // Tries the type numbers in turn and compares names. A type that has a name but no record kind
   // does not match, so it ends in the same ValueError as an unknown name. Starting at 1 leaves 0
   // free to mean failure.
   for (std::uint32_t type = 1; type <= NORVEX_ENTRY_TYPE_MASK; ++type) {
      if (std::string(NorvexEntryTypeName(type)) == name) {
         *kind = QuarnHostSim::FindRecordKind(static_cast<std::uint8_t>(type));
         if (*kind != nullptr) {
            return static_cast<std::uint8_t>(type);
         }
      }
   }
   PyErr_Format(PyExc_ValueError, "no record kind is named %s", name);
   return 0;
}

// Unlike PutRawEntry, which stores bytes as given, this encodes the payload from a dict through
// the kind's descriptor table.
PyObject* PutEntry(PyObject*, PyObject* args, PyObject* kwargs) {
   static const char* keywords[] = {"kind", "uuid", "owner", "fields", "cluster", nullptr};
   const char* kindName = nullptr;
   PyObject* uuidText = nullptr;
   PyObject* ownerText = nullptr;
   PyObject* fields = Py_None;
   PyObject* clusterText = Py_None;
   if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sUU|OO:put_entry", const_cast<char**>(keywords), &kindName,
                                    &uuidText, &ownerText, &fields, &clusterText)) {
      return nullptr;
   }
   QUARNUUID uuid, owner, cluster;
   const QuarnHostSim::RecordKind* kind = nullptr;
   const std::uint8_t type = RecordEntryType(kindName, &kind);
   std::string payload;
   // The order matters: a zero type stops the chain with its error pending, so `kind` is not null
   // when the payload is built. The payload is made here, under the interpreter lock, because it
   // reads Python objects.
   if (type == 0 || !ParseUuid(uuidText, uuid, "entry UUID") || !ParseUuid(ownerText, owner, "owner UUID") ||
       !ParseUuid(clusterText, cluster, "cluster UUID") ||
       !QuarnHostSim::RecordPayloadFromDict(kind, fields, payload)) {
      return nullptr;
   }
   if (clusterText == Py_None) {
      cluster = LocalCluster();
   }
   // Just the finished payload and plain UUIDs are used while the interpreter lock is released.
   NORVEX_EntryHeader header;
   Py_BEGIN_ALLOW_THREADS
   header = Test::PutEntry(cluster, type, uuid, owner, payload);
   Py_END_ALLOW_THREADS
   return PyLong_FromUnsignedLongLong(header.revision);
}

// The fields of a stored entry of a record kind, or None.
PyObject* EntryFields(PyObject*, PyObject* args) {
   const char* kindName = nullptr;
   PyObject* uuidText = nullptr;
   PyObject* ownerText = nullptr;
   if (!PyArg_ParseTuple(args, "sUU:entry_fields", &kindName, &uuidText, &ownerText)) {
      return nullptr;
   }
   QUARNUUID uuid, owner;
   const QuarnHostSim::RecordKind* kind = nullptr;
   const std::uint8_t type = RecordEntryType(kindName, &kind);
   if (type == 0 || !ParseUuid(uuidText, uuid, "entry UUID") || !ParseUuid(ownerText, owner, "owner UUID")) {
      return nullptr;
   }
   // Type, UUID and owner must all match, and the first such entry is returned. The cluster is not
   // compared.
   for (const Test::StoredEntry& entry : Test::Entries()) {
      if (entry.header.type == type && std::memcmp(entry.header.uuid.bytes, uuid.bytes, 16) == 0 &&
          std::memcmp(entry.header.owner.bytes, owner.bytes, 16) == 0) {
         return QuarnHostSim::RecordDictFromPayload(kind, entry.payload);
      }
   }
   Py_RETURN_NONE;
}

PyObject* Subscriptions(PyObject*, PyObject*) {
   // Py_BuildValue copies the texts, so the temporary owner string may end with the statement. The
   // "O" code takes its own reference to True or False.
   return QuarnHostSim::ListOfItems(Test::Subscriptions(), [](const Test::Subscription& s) {
      return Py_BuildValue("{s:i,s:s,s:s,s:i,s:O}", "type", s.query.type, "typeName", NorvexEntryTypeName(s.query.type),
                           "owner", Test::UuidToText(s.query.owner).c_str(), "flags", s.query.flags, "forCluster",
                           s.forCluster ? Py_True : Py_False);
   });
}

// Whether `reached` answered true, asked again after each change of the directory, within the
// bound (a wait for other threads, not a pause).
template <typename Reached>
PyObject* WaitForDirectory(double seconds, Reached&& reached) {
   // A refused bound returns with its Python error pending, before the interpreter lock is
   // released.
   if (!Sim::CheckWaitBound(seconds)) {
      return nullptr;
   }
   bool done = false;
   Py_BEGIN_ALLOW_THREADS
   done = Test::WaitUntil(reached, static_cast<int>(seconds * 1000));
   Py_END_ALLOW_THREADS
   return PyBool_FromLong(done ? 1 : 0);
}

// Whether an entry type of the name the script gives is among `types()` within the bound.
template <typename Types>
PyObject* WaitForTypeName(PyObject* args, const char* format, Types&& types) {
   const char* typeName = nullptr;
   double seconds = 0;
   if (!PyArg_ParseTuple(args, format, &typeName, &seconds)) {
      return nullptr;
   }
   // Copied because the predicate runs without the interpreter lock and should not depend on
   // memory the Python string owns. Capturing by reference is enough, as the wait ends before this
   // function returns.
   const std::string wanted(typeName);
   return WaitForDirectory(seconds, [&wanted, &types] {
      // The list is built afresh for each check, so it shows what changed since the last one. A
      // name no entry type has raises no error; the wait just runs to its bound and gives False.
      for (std::uint32_t type : types()) {
         if (wanted == NorvexEntryTypeName(type)) {
            return true;
         }
      }
      return false;
   });
}

// Looks through the recorded writes, so one made before the call satisfies the wait at once.
PyObject* WaitForWrite(PyObject*, PyObject* args) {
   return WaitForTypeName(args, "sd:wait_for_write", [] {
      std::vector<std::uint32_t> types;
      for (const Test::StoredEntry& write : Test::Writes()) {
         // The bits outside the mask are dropped, because the name lookup takes a bare type
         // number.
         types.push_back(write.header.type & NORVEX_ENTRY_TYPE_MASK);
      }
      return types;
   });
}

// A subscription already in the directory's list counts too, so the script may call this after the
// host has subscribed.
PyObject* WaitForSubscription(PyObject*, PyObject* args) {
   return WaitForTypeName(args, "sd:wait_for_subscription", [] {
      std::vector<std::uint32_t> types;
      for (const Test::Subscription& subscription : Test::Subscriptions()) {
         types.push_back(subscription.query.type);
      }
      return types;
   });
}

PyObject* WaitForEntryWaits(PyObject*, PyObject* args) {
   int count = 0;
   double seconds = 0;
   if (!PyArg_ParseTuple(args, "id:wait_for_entry_waits", &count, &seconds)) {
      return nullptr;
   }
   // Counts waits in progress at the same moment, not waits made in total: with count 2, two waits
   // that follow one another do not satisfy it. More than the count is enough.
   return WaitForDirectory(seconds, [count] { return Test::WaitsInProgress() >= count; });
}

// The flags must agree with each function's parameters. PutEntry is cast because it takes keywords
// as a third one, and the row of nulls ends the table.
PyMethodDef kMethods[] = {
   {"reset_directory", ResetDirectory, METH_NOARGS,
    "reset_directory()\n--\n\nForget the directory's entries, subscriptions and cluster state."},
   {"set_self_uuid", SetSelfUuid, METH_VARARGS, "set_self_uuid(uuid, /)\n--\n\nThis host's node UUID."},
   {"set_local_cluster", SetLocalCluster, METH_VARARGS,
    "set_local_cluster(uuid, /)\n--\n\nThe cluster that queries without a cluster follow."},
   {"set_node_type", SetNodeType, METH_VARARGS,
    "set_node_type(node_type, /)\n--\n\nThis host's node type (0 data node, 1 witness)."},
   {"set_cluster_status", SetClusterStatus, METH_VARARGS,
    "set_cluster_status(status, cluster=None, /)\n--\n\nA cluster's status bits; status callbacks hear of them."},
   {"put_raw_entry", PutRawEntry, METH_VARARGS,
    "put_raw_entry(type, uuid, owner, payload, cluster=None, /)\n--\n\nPut an entry; its revision."},
   {"put_entry", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(PutEntry)), METH_VARARGS | METH_KEYWORDS,
    "put_entry(kind, uuid, owner, fields=None, cluster=None)\n--\n\nPut an entry of a record kind (\"DISK\", "
    "\"DISK_STATUS\" ...) from a dict of its fields; its revision."},
   {"entry_fields", EntryFields, METH_VARARGS,
    "entry_fields(kind, uuid, owner, /)\n--\n\nThe fields of a stored entry (\"QUARN_HOST_CAPACITY\" too), or None."},
   {"remove_entry", RemoveEntry, METH_VARARGS,
    "remove_entry(type, uuid, owner, cluster=None, /)\n--\n\nRemove an entry; False when there was none."},
   {"overflow", Overflow, METH_VARARGS, "overflow(cluster=None, /)\n--\n\nTell the subscribers updates were lost."},
   {"wait_for_write", WaitForWrite, METH_VARARGS,
    "wait_for_write(type_name, seconds, /)\n--\n\nWhether the host wrote an entry of the type within the bound."},
   {"wait_for_subscription", WaitForSubscription, METH_VARARGS,
    "wait_for_subscription(type_name, seconds, /)\n--\n\nWhether the host subscribed to entries of the type within "
    "the bound."},
   {"wait_for_entry_waits", WaitForEntryWaits, METH_VARARGS,
    "wait_for_entry_waits(count, seconds, /)\n--\n\nWhether that many waits for an entry were in progress at once "
    "within the bound."},
   {"subscriptions", Subscriptions, METH_NOARGS,
    "subscriptions()\n--\n\nThe directory's subscriptions, in the order they were made."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::DirectoryControlMethods() { return kMethods; }
