// Python control of what maintenance mode and evacuation read on the host: the default
// decommission mode option of the host daemon and the host's own disk decommission entries.
#include "SimControlParts.h"

#include "DecomRecordCodec.h"
#include "mosk/HostDaemon.h"
#include "ostra/host-storage.h"
#include "norvex/NorvexTest.h"

#include <cstring>

namespace {

// Type code under which PutDiskDecomEntry stores its entries.
constexpr std::uint8_t kDiskDecomStateType = 34;

// A text sets the option, None leaves it unset, an int makes a value that is not a text.
PyObject* SetDefaultDecomModeOption(PyObject*, PyObject* args) {
   PyObject* value = Py_None;
   if (!PyArg_ParseTuple(args, "O:set_default_decom_mode_option", &value)) {
      return nullptr;
   }
   Mosk::HostDaemon& daemon = Mosk::HostDaemon::Get();
   // None is answered with a null reply instead of an empty array, and no option object is built.
   if (value == Py_None) {
      daemon.SetAnswer("ha-adv-options", "queryOptions", nullptr);
      Py_RETURN_NONE;
   }
   Halvek::Ref<Ostra::Option::OptionValue> option = new Ostra::Option::OptionValue();
   option->key = "QUARN.DefaultHostDecommissionMode";
   // The Python type picks the C++ value type: a str becomes a string primitive and an int an int
   // primitive. A bool is a Python int, so True is stored as 1.
   if (PyUnicode_Check(value)) {
      const char* text = PyUnicode_AsUTF8(value);
      if (text == nullptr) {
         return nullptr;
      }
      option->value = new Brask::Primitive<std::string>(text);
   } else if (PyLong_Check(value)) {
      const long number = PyLong_AsLong(value);
      // -1 is also a legal number, so only a pending Python error marks a failed conversion: -1 is
      // accepted, while 2**70 raises OverflowError.
      if (number == -1 && PyErr_Occurred()) {
         return nullptr;
      }
      option->value = new Brask::Primitive<int>(static_cast<int>(number));
   } else {
      PyErr_SetString(PyExc_TypeError, "the option is a str, an int or None");
      return nullptr;
   }
   // The reply to queryOptions is an array even for one option.
   Halvek::Ref<Brask::DataArray<Ostra::Option::OptionValue>> values = new Brask::DataArray<Ostra::Option::OptionValue>();
   values->Append(option.GetPtr());
   daemon.SetAnswer("ha-adv-options", "queryOptions", values.GetPtr());
   Py_RETURN_NONE;
}

// The state goes into the record without a check against known states, so a script can store any
// number there; an omitted error code stays 0.
PyObject* PutDiskDecomEntry(PyObject*, PyObject* args) {
   unsigned int disk = 0;
   unsigned long state = 0;
   unsigned long errorCode = 0;
   if (!PyArg_ParseTuple(args, "Ik|k:put_disk_decom_entry", &disk, &state, &errorCode)) {
      return nullptr;
   }
   // The number must fit the single UUID byte it is written to below: 256 would wrap to 0. The "I"
   // format does not check for overflow, so -1 arrives as 4294967295 and is refused here too.
   if (disk < 1 || disk > 255) {
      PyErr_SetString(PyExc_ValueError, "disk must be 1 to 255");
      return nullptr;
   }
   QUARNUUID uuid;
   std::memset(&uuid, 0, sizeof uuid);
   // The UUID is derived from the disk number alone, so the same disk gives the same UUID in every
   // call. Disk 7 becomes byte 0x52, fourteen zero bytes, then 0x07.
   uuid.bytes[0] = 0x52;
   uuid.bytes[15] = static_cast<std::uint8_t>(disk);
   NorvexDecomStateEntry record = QuarnTest::DecomRecord(static_cast<std::uint32_t>(state));
   record.errorCode = static_cast<std::uint32_t>(errorCode);
   QUARNUUID cluster;
   std::memset(&cluster, 0, sizeof cluster);
   Norvex::Test::PutEntry(cluster, kDiskDecomStateType, uuid, QUARN_UUID_SELF, QuarnTest::MarshalDecomRecord(record));
   Py_RETURN_NONE;
}

const PyMethodDef kMethods[] = {
   {"set_default_decom_mode_option", SetDefaultDecomModeOption, METH_VARARGS,
    "set_default_decom_mode_option(value, /)\n--\n\nWhat the host daemon answers for "
    "\"QUARN.DefaultHostDecommissionMode\": a str, an int (not a text) or None (unset)."},
   {"put_disk_decom_entry", PutDiskDecomEntry, METH_VARARGS,
    "put_disk_decom_entry(disk, state, error_code=0, /)\n--\n\nPut the host's own decommission entry of disk 1 "
    "to 255 in any state."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::MaintenanceControlMethods() { return kMethods; }
