/*
 * Answers performance queries in which some spec asks for all entities of a type, by way of a
 * registered Python callback. The interceptor looks through the specs, and on the first wildcard
 * passes the whole query to the callback, which names result files; these are read, deleted and
 * then joined into one metric array. Queries without a wildcard are left to the bridge. The
 * callback is a single global reference guarded by the interpreter lock, so registering, releasing
 * and calling it need that lock.
 */
#include "PerfQueryInterceptor.h"

#include "EntityQuery.h"
#include "ModuleState.h"
#include "ResultFileReader.h"
#include "serializeresult.h"

#include "brask/Soap.h"
#include "halvek/Exception.h"
#include "halvek/ForkedChild.h"
#include "halvek/StringUtil.h"
#include "halvek/SystemFactory.h"
#include "pynarwen/CallbackReturn.h"
#include "pynarwen/PyConvert.h"
#include "pynarwen/PyCppThread.h"
#include "pynarwen/PyMoManager.h"
#include "pynarwen/PyNarwen.h"

#include <string>
#include <typeinfo>

namespace QuarnPerfQuery {

using QuerySpecArray = Brask::DataArray<Ostra::Cluster::QuarnPerfQuerySpec>;

namespace {

constexpr const char* kPerformanceManagerId = "quarn-performance-manager";

// Read and written only with the interpreter lock held.
PyObject* gCallback = nullptr;

// "host:*" splits into "host" and "*" and matches; "host:12" fails on the second piece and "a:b:*"
// on the count of three.
bool IsWildcardSpec(const Ostra::Cluster::QuarnPerfQuerySpec& spec) {
   const std::vector<std::string> pieces = Halvek::StringUtil::Tokenize(spec.entityRefId, ":");
   return pieces.size() == 2 && pieces[1] == "*";
}

// Python form of an argument; None for an absent one.
PyObject* ToPython(const Halvek::Ref<Brask::Any>& value) {
   if (!value) {
      Py_RETURN_NONE;
   }
   return PyObject_FromBraskAny(value.GetPtr());
}

// Turns the pending Python error into a C++ exception and does not return, so callers release
// their own references first.
[[noreturn]] void ThrowPendingPythonError() {
   Halvek::Ref<Brask::MethodFault> fault = PyNarwen_GetFault();
   if (!fault) {
      throw Halvek::Exception("The performance query callback failed");
   }
   fault->_Throw();
}

// Calls the callback with the query's arguments and returns the result file paths it names.
std::vector<std::string> AskCallback(std::vector<Halvek::Ref<Brask::Any>>& args) {
   Halvek::Ref<Brask::RequestContext> context = PyNarwen_GetRequestContext();
   PyNarwen::PyCppThread::ScopedRequest scope(context.GetPtr());
   PyObject* querySpecs = ToPython(args[0]);
   PyObject* cluster = args.size() > 1 ? ToPython(args[1]) : (Py_INCREF(Py_None), Py_None);
   if (querySpecs == nullptr || cluster == nullptr) {
      Py_XDECREF(querySpecs);
      Py_XDECREF(cluster);
      ThrowPendingPythonError();
   }
   PyObject* callArgs = PyTuple_Pack(2, querySpecs, cluster);
   // The argument tuple holds its own references, so both are dropped here whether or not the
   // packing worked.
   Py_DECREF(querySpecs);
   Py_DECREF(cluster);
   if (callArgs == nullptr) {
      ThrowPendingPythonError();
   }
   // With nothing registered, None is called, which fails with a TypeError and takes the error
   // path below. The extra reference keeps the callback alive if it registers another one while it
   // runs.
   PyObject* callback = gCallback != nullptr ? gCallback : Py_None;
   Py_INCREF(callback);
   PyObject* answer = PyObject_CallObject(callback, callArgs);
   Py_DECREF(callback);
   Py_DECREF(callArgs);
   if (Halvek::System::InheritedOtherThreads()) {
      Py_XDECREF(answer);  // the callback forked: its paths are the parent's to read
      PyNarwen::RefuseCallInForkedChild();
   }
   if (answer == nullptr) {
      ThrowPendingPythonError();
   }
   std::vector<std::string> paths;
   // None means no files, and the query is then answered with an empty array.
   if (answer == Py_None) {
      Py_DECREF(answer);
      return paths;
   }
   Halvek::Ref<Brask::Any> converted;
   try {
      converted = PyObject_AsBraskAny(answer);
   } catch (const PyNarwen::ConversionException&) {
      // converted stays null, so an answer that cannot be converted ends in the type mismatch
      // below and not as a pending Python error.
      PyErr_Clear();
   }
   Py_DECREF(answer);
   PyNarwen::RefuseCallInForkedChild();  // the answer's own Python code may have forked too
   const auto* names = dynamic_cast<const Brask::Array<std::string>*>(converted.GetPtr());
   if (names == nullptr) {
      if (converted) {
         Halvek::ThrowTypeMismatchException(typeid(Brask::Array<std::string>), typeid(*converted));
      }
      Halvek::ThrowTypeMismatchException("a list of result file paths", "another Python value");
   }
   return names->GetValues();
}

void DeleteResultFile(const std::string& path) {
   Halvek::Service::Logger* logger = ModuleLogger();
   try {
      Halvek::Ref<Halvek::System::File> file = Halvek::System::GetSystemFactory()->CreateFileObject(path);
      if (!file->Remove()) {
         logger->Log(3, "Failed to delete file %1: %2", path, "the file could not be removed");
      }
   } catch (const Halvek::Exception& e) {
      logger->Log(3, "Failed to delete file %1: %2", path, e);
   }
}

} // namespace

// The new reference is taken before the old one is dropped, so registering the same object again
// cannot free it. The global is switched before the release because that may run Python code,
// which must not find the old pointer.
void SetRegisteredCallback(PyObject* callback) {
   Py_XINCREF(callback);
   PyObject* previous = gCallback;
   gCallback = callback;
   Py_XDECREF(previous);
}

void ReleaseRegisteredCallback() {
   SetRegisteredCallback(nullptr);
}

void RegisterPerfQueryInterceptor() {
   PyNarwen::PyMoManager::Instance()->RegisterInterceptor(kPerformanceManagerId, GetQueryPerfMethod(),
                                                          &PerfQueryInterceptor);
}

bool PerfQueryInterceptor(Brask::MoRef*, Brask::ManagedMethod*, std::vector<Halvek::Ref<Brask::Any>>& args,
                          Halvek::Ref<Brask::Any>& result) {
   if (args.empty() || !args[0]) {
      return false;
   }
   const auto* specs = dynamic_cast<const QuerySpecArray*>(args[0].GetPtr());
   if (specs == nullptr) {
      Halvek::ThrowTypeMismatchException(typeid(QuerySpecArray), typeid(*args[0]));
   }
   Halvek::Service::Logger* logger = ModuleLogger();
   bool wildcard = false;
   // One match is enough: the callback gets all specs, including those that name a single entity.
   for (const auto& spec : specs->GetValues()) {
      if (spec && IsWildcardSpec(*spec)) {
         logger->Log(6, "wildcard query: %1", spec->entityRefId);
         wildcard = true;
         break;
      }
   }
   if (!wildcard) {
      return false;
   }
   const std::vector<std::string> paths = AskCallback(args);

   // Every named file is read and deleted before any of them can fail the answer.
   std::vector<Halvek::Ref<Brask::Any>> contents;
   for (const std::string& path : paths) {
      try {
         contents.push_back(ReadResultFile(path));
      } catch (const Halvek::Exception& e) {
         logger->Log(3, "Failed to deserialize from file: %1", e);
      }
      DeleteResultFile(path);
   }
   // Elements keep the order of the paths and their order within each file: arrays of 2 and 3
   // elements give an answer of 5.
   Halvek::Ref<EntityMetricArray> answer(new EntityMetricArray());
   for (const auto& content : contents) {
      if (!content) {
         continue;  // an empty file holds no array
      }
      const auto* part = dynamic_cast<const EntityMetricArray*>(content.GetPtr());
      if (part == nullptr) {
         Halvek::ThrowTypeMismatchException(typeid(EntityMetricArray), typeid(*content));
      }
      for (const auto& element : part->GetValues()) {
         answer->Append(element.GetPtr());
      }
   }
   // Set only after all parts were joined, so a type mismatch leaves result untouched.
   result = answer;
   return true;
}

} // namespace QuarnPerfQuery
