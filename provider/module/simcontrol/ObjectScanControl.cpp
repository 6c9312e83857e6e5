// Python control of objects' configuration trees: the VEXO_OBJECT payload of an object whose
// components lie in fault domains, as the local object scan and the statistics read them.
#include "SimControlParts.h"

#include "norvex/QuarnVexo.h"

#include <string>
#include <vector>

namespace {

// Reads an integer, or takes `fallback` when the key is missing or None. An explicit 0 is kept:
// {"value": 0} gives 0, not the fallback.
bool ReadNumber(PyObject* dict, const char* key, unsigned long long fallback, unsigned long long& value) {
   PyObject* item = PyDict_GetItemString(dict, key);
   if (item == nullptr || item == Py_None) {
      value = fallback;
      return true;
   }
   value = PyLong_AsUnsignedLongLong(item);
   // All bits set is a legal value as well as the error marker, so only a pending Python error
   // means failure.
   return !(value == static_cast<unsigned long long>(-1) && PyErr_Occurred());
}

// Fills one component node; false means a Python error is pending and the node is not to be used.
bool ReadComponent(PyObject* dict, Norvex::Test::VexoNode& node) {
   if (!PyDict_Check(dict)) {
      PyErr_SetString(PyExc_TypeError, "each component is a dictionary");
      return false;
   }
   node.kind = QUARNVEXO_NODE_COMPONENT;
   unsigned long long state = 0;
   unsigned long long value = 0;
   // A dictionary that names neither key describes an active component with the value 1.
   if (!ReadNumber(dict, "state", QUARNVEXO_COMPONENT_ACTIVE, state) || !ReadNumber(dict, "value", 1, value)) {
      return false;
   }
   node.state = state;
   node.value = value;
   PyObject* faultDomain = PyDict_GetItemString(dict, "fault_domain");
   if (faultDomain != nullptr && faultDomain != Py_None) {
      const char* text = PyUnicode_AsUTF8(faultDomain);
      if (text == nullptr) {
         return false;
      }
      // The fault domain is taken as plain text and is not checked to be a UUID; without the key
      // the field stays as the node was constructed.
      node.faultDomainUuid = text;
   }
   PyObject* uuid = PyDict_GetItemString(dict, "uuid");
   return QuarnHostSim::ParseUuid(uuid, node.uuid, "component UUID");
}

// Turns a flat list of components into a two-level tree and returns its payload as bytes; the
// directory is not written. `reference` goes to the payload builder unchanged.
PyObject* VexoObjectPayload(PyObject*, PyObject* args, PyObject* kwargs) {
   static const char* keywords[] = {"components", "reference", nullptr};
   PyObject* components = nullptr;
   unsigned long long reference = 1000;
   if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|K:vexo_object_payload", const_cast<char**>(keywords),
                                    &components, &reference)) {
      return nullptr;
   }
   PyObject* sequence = PySequence_Fast(components, "the components are a list of dictionaries");
   if (sequence == nullptr) {
      return nullptr;
   }
   // The root first, then its components.
   std::vector<Norvex::Test::VexoNode> nodes(1);
   // Component i of the list ends up at nodes[i + 1]: three components make four nodes, and an
   // empty list leaves the root alone.
   nodes[0].kind = 1;
   bool read = true;
   for (Py_ssize_t i = 0; read && i < PySequence_Fast_GET_SIZE(sequence); ++i) {
      // The node is added first and filled in place. The reference from back() is used only within
      // this round, because the next emplace_back may move the nodes.
      nodes.emplace_back();
      read = ReadComponent(PySequence_Fast_GET_ITEM(sequence, i), nodes.back());
   }
   // Reached after a bad component too, so the sequence is released on both paths before the
   // result is looked at.
   Py_DECREF(sequence);
   if (!read) {
      return nullptr;
   }
   const std::string payload = Norvex::Test::MakeVexoConfigurationPayload(0, "Configuration", nodes, reference);
   return PyBytes_FromStringAndSize(payload.data(), static_cast<Py_ssize_t>(payload.size()));
}

// The cast through a plain function pointer lets the three-argument function stand in the table;
// the METH_KEYWORDS flag must stay with it so that Python passes the keywords.
PyMethodDef kMethods[] = {
   {"vexo_object_payload", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(VexoObjectPayload)),
    METH_VARARGS | METH_KEYWORDS,
    "vexo_object_payload(components, reference=1000)\n--\n\n"
    "A VEXO_OBJECT payload whose components are dicts of uuid, fault_domain, state (5 active) and value (1)."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::ObjectScanControlMethods() { return kMethods; }
