/*
 * Implements the Python call that runs entity queries and returns either objects or a text.
 * Arguments are checked and copied into C++ values while the interpreter lock is held. The queries
 * and the writing of files then run without the lock, and their outcome is turned into a Python
 * value or error once it is held again.
 */
#include "EntityQuery.h"
#include "Environment.h"
#include "ModuleState.h"
#include "NativeWork.h"
#include "PythonFunctions.h"
#include "QueryError.h"
#include "QuerySpecReader.h"
#include "ResultFile.h"
#include "serializeresult.h"

#include "pynarwen/OpIdOnStack.h"
#include "pynarwen/PyConvert.h"
#include "pynarwen/PyNarwen.h"

#include <string>
#include <vector>

namespace QuarnPerfQuery {

namespace {

// The upper bound comes from a constant defined outside this enum. Accepted types other than the
// two named here are handled by WriteResultFile.
enum ReturnType {
   kResultObjects = 1,
   kQueryResponseText = 2,
   kFirstReturnType = kResultObjects,
   kLastReturnType = kWholeObjectFile,
};

// Sets the error and returns the null that CPython expects with it, so a caller can leave in one
// statement.
PyObject* InvalidParameters() {
   RaiseQueryError("Invalid parameters", 0);
   return nullptr;
}

// Turns the result into the text of return types 2 to 4 and lets the array go.
std::string WriteResult(Halvek::Ref<EntityMetricArray>& result, int returnType, const char* folder) {
   Halvek::Service::Logger* logger = ModuleLogger();
   const char* version = GetSerializationVersion();
   std::string text;
   if (returnType == kQueryResponseText) {
      text = SerializeQueryResultToString(result.GetPtr(), version);
      logger->Log(5, "Created soap string with length %1", text.size());
   } else {
      text = WriteResultFile(result.GetPtr(), returnType, folder, version);
      logger->Log(5, "Wrote soap string to %1", text);
   }
   // Read before the reference is dropped, since `result` is the caller's own and is null
   // afterwards.
   const std::size_t entries = result->GetLength();
   result = nullptr;
   logger->Log(5, "Deleted trisk obj with %1 entries", entries);
   return text;
}

} // namespace

PyObject* ExecEntityQuery(PyObject*, PyObject* args, PyObject* keywords) {
   if (!EnsureEnvironment()) {
      return nullptr;
   }
   PyNarwen::OpIdOnStack opId("", PyNarwen_GetRequestContext()->GetValue("operationID"));
   Halvek::Service::Logger* logger = ModuleLogger();

   static const char* keywordList[] = {"querySpecDict", "returnType", "tmpFilePath", nullptr};
   PyObject* querySpecDict = nullptr;
   int returnType = 0;
   const char* tmpFilePath = nullptr;
   // tmpFilePath=None is the same as leaving it out.
   if (!PyArg_ParseTupleAndKeywords(args, keywords, "Oi|z", const_cast<char**>(keywordList), &querySpecDict,
                                    &returnType, &tmpFilePath)) {
      logger->Log(4, "No parameters provided");
      return InvalidParameters();
   }
   logger->Log(6, "Read query parameters correctly, return type: %1", returnType);
   if (returnType < kFirstReturnType || returnType > kLastReturnType) {
      logger->Log(4, "Invalid return type %1 received", returnType);
      return InvalidParameters();
   }
   if (!PyDict_Check(querySpecDict)) {
      logger->Log(4, "No valid querySpecDict provided");
      return InvalidParameters();
   }
   // Plain C++ copies of the dictionary's contents, because the work below must not touch Python
   // objects without the lock.
   std::vector<QuerySpecEntry> entries;
   if (!ReadQuerySpecs(querySpecDict, entries)) {
      return InvalidParameters();
   }
   logger->Log(6, "Got %1 query spec", entries.size());
   // An empty folder would put result files into the root folder: it counts as none given.
   const bool hasFolder = tmpFilePath != nullptr && tmpFilePath[0] != '\0';
   // Copied as well, since tmpFilePath points into a buffer owned by a Python object.
   const std::string folder = hasFolder ? tmpFilePath : "";

   Halvek::Ref<EntityMetricArray> result(new EntityMetricArray());
   int rc = 0;
   std::string text;
   ConnectionCache cache;
   std::exception_ptr failure = RunWithoutInterpreterLock(cache, [&] {
      rc = ProcessQuerySpecs(cache, entries, *result);
      // After a failed query nothing is serialized, so a partial result never reaches a file.
      if (rc == 0 && returnType != kResultObjects) {
         text = WriteResult(result, returnType, hasFolder ? folder.c_str() : nullptr);
      }
   });
   // Checked before `rc`: if WriteResult throws, `rc` is already 0 and would pass for success.
   if (failure) {
      SetPythonErrorFromException(failure);
      return nullptr;
   }
   if (rc != 0) {
      RaiseQueryError("Unable to execute query", rc);
      return nullptr;
   }
   // Building Python objects needs the lock, so this waits until here. WriteResult was not called
   // for this type, so `result` is still set.
   if (returnType == kResultObjects) {
      return PyObject_FromBraskAny(result.GetPtr());
   }
   // Stored texts that are not UTF-8 read as replacement characters here as in the objects of type 1.
   return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

} // namespace QuarnPerfQuery
