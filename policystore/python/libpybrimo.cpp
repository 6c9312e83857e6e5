// libpybrimo: the policy store's records, record vectors and functions for Python.
// Every call runs with the interpreter lock held.
#include <boost/python.hpp>

#include "ForkedChildGuard.h"
#include "InitializerGuard.h"
#include "PythonText.h"
#include "RecordVector.h"
#include "brimo/BrimoLib.h"

namespace KivoBrimo {
namespace {

namespace py = boost::python;

// The field is a template argument, so each attribute gets a plain function of its own that
// Boost.Python can call without extra state.
template <typename Record, std::string Record::*Field>
py::object GetText(const Record& record) {
  return TextToPython(record.*Field);
}

template <typename Record, std::string Record::*Field>
void SetText(Record& record, const PythonText& text) {
  record.*Field = text.bytes;
}

// Boost.Python's own std::string conversion decodes strictly and would raise on a field whose
// bytes are not UTF-8. Going through GetText and SetText keeps such a field readable and lets it
// be assigned from bytes as well as str.
template <typename Record, std::string Record::*Field>
void TextAttribute(py::class_<Record>& recordClass, const char* name) {
  recordClass.add_property(name, &GetText<Record, Field>, &SetText<Record, Field>);
}

// An empty answer from the store reaches Python as an empty str, not as None; the same holds for
// the three lookups below.
py::object GetQuarnPolicyBlobById(const PythonText& policyId) {
  return TextToPython(BrimoLib::GetQuarnPolicyBlobById(policyId.bytes));
}

py::object GetQuarnPolicyBlobByName(const PythonText& policyName) {
  return TextToPython(BrimoLib::GetQuarnPolicyBlobByName(policyName.bytes));
}

py::object GetDefaultPolicyBlob(const PythonText& datastoreUrl) {
  return TextToPython(BrimoLib::GetDefaultPolicyBlob(datastoreUrl.bytes));
}

py::object GetPolicyBlobById(const PythonText& policyId, const PythonText& datastoreUrl) {
  return TextToPython(BrimoLib::GetPolicyBlobById(policyId.bytes, datastoreUrl.bytes));
}

void DefineRecords() {
  py::class_<BrimoPolicyBlob> blob("BrimoPolicyBlob");
  TextAttribute<BrimoPolicyBlob, &BrimoPolicyBlob::policyBlob>(blob, "policyBlob");
  TextAttribute<BrimoPolicyBlob, &BrimoPolicyBlob::dsNamespace>(blob, "dsNamespace");

  py::class_<BrimoPolicyInfo> policy("BrimoPolicyInfo");
  // The getter hands out the policy's own vector, not a copy, so policy.policyBlobs.append(blob)
  // changes the policy, and the policy stays alive while Python holds that vector. The setter
  // copies the assigned vector in.
  policy.add_property("policyBlobs",
                      py::make_getter(&BrimoPolicyInfo::policyBlobs, py::return_internal_reference<>()),
                      py::make_setter(&BrimoPolicyInfo::policyBlobs));
  TextAttribute<BrimoPolicyInfo, &BrimoPolicyInfo::policyName>(policy, "policyName");
  TextAttribute<BrimoPolicyInfo, &BrimoPolicyInfo::policyId>(policy, "policyId");
  TextAttribute<BrimoPolicyInfo, &BrimoPolicyInfo::policyDescription>(policy, "policyDescription");
  policy.def_readwrite("generationNumber", &BrimoPolicyInfo::generationNumber);

  py::class_<BrimoDatastoreInfo> datastore("BrimoDatastoreInfo");
  TextAttribute<BrimoDatastoreInfo, &BrimoDatastoreInfo::datastoreUrl>(datastore, "datastoreUrl");
  TextAttribute<BrimoDatastoreInfo, &BrimoDatastoreInfo::dsNamespace>(datastore, "dsNamespace");
  TextAttribute<BrimoDatastoreInfo, &BrimoDatastoreInfo::defaultPolicyId>(datastore, "defaultPolicyId");

  py::class_<BrimoKivoConfHash> hash("BrimoKivoConfHash");
  TextAttribute<BrimoKivoConfHash, &BrimoKivoConfHash::policyInfoHash>(hash, "policyInfoHash");
  TextAttribute<BrimoKivoConfHash, &BrimoKivoConfHash::dsInfoHash>(hash, "dsInfoHash");
}

void DefineFunctions() {
  // The lookups that take or return text are registered through the wrappers above, since the
  // store's own functions deal in std::string.
  py::def("GetQuarnPolicyBlobById", &RefusedInForkedChild<&GetQuarnPolicyBlobById>::Call);
  py::def("GetQuarnPolicyBlobByName", &RefusedInForkedChild<&GetQuarnPolicyBlobByName>::Call);
  py::def("GetDefaultPolicyBlob", &RefusedInForkedChild<&GetDefaultPolicyBlob>::Call);
  py::def("GetPolicyBlobById", &RefusedInForkedChild<&GetPolicyBlobById>::Call);
  // From here on the store's functions are exposed directly, because they exchange only records
  // and record vectors. No conversion from a Python list is registered, so callers have to fill a
  // BrimoPolicyInfoVector or BrimoDatastoreInfoVector.
  py::def("GetDbHash", &RefusedInForkedChild<&BrimoLib::GetDbHash>::Call);
  py::def("AddPolicyInfo", &RefusedInForkedChild<&BrimoLib::AddPolicyInfo>::Call);
  py::def("AddDatastoreInfo", &RefusedInForkedChild<&BrimoLib::AddDatastoreInfo>::Call);
  py::def("ListDatastoreInfo", &RefusedInForkedChild<&BrimoLib::ListDatastoreInfo>::Call);
  py::def("ListPolicyInfo", &RefusedInForkedChild<&BrimoLib::ListPolicyInfo>::Call);
  py::def("Init", &RefusedInForkedChild<&BrimoLib::Init>::Call);
  py::def("Reset", &RefusedInForkedChild<&BrimoLib::Reset>::Call);
}

}  // namespace
}  // namespace KivoBrimo

BOOST_PYTHON_MODULE(libpybrimo) {
  using namespace KivoBrimo;
  // The setting lasts as long as this object lives, so it has to stand before the definitions it
  // should affect.
  boost::python::docstring_options noDocstrings(false, false, false);
  RegisterPythonTextConversion();
  DefineRecords();
  DefineFunctions();
  // DefineRecords has already exposed a field of this vector type. That order works because
  // Boost.Python looks up the class when a value is converted, not when the property is defined.
  RecordVector<BrimoPolicyBlob>::Define("BrimoPolicyBlobVector");
  RecordVector<BrimoPolicyInfo>::Define("BrimoPolicyInfoVector");
  RecordVector<BrimoDatastoreInfo>::Define("BrimoDatastoreInfoVector");
  // Has to stay last: the guard goes through the module's dictionary once, so a class defined
  // after it would keep its unchecked __init__.
  GuardInitializers(boost::python::scope());
}
