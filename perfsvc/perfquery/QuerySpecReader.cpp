#include "QuerySpecReader.h"

#include "ModuleState.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace QuarnPerfQuery {

namespace {

// The UTF-8 text of a Python string; null (no Python error left pending) for anything else.
const char* TextOf(PyObject* object) {
   if (!PyUnicode_Check(object)) {
      return nullptr;
   }
   const char* text = PyUnicode_AsUTF8(object);
   if (text == nullptr) {
      PyErr_Clear();
   }
   return text;
}

// The leading decimal integer of the text, 0 when it has none, kept within 32 bits.
int LeadingInteger(const char* text) {
   const long long value = std::strtoll(text, nullptr, 10);
   if (value > INT_MAX) {
      return INT_MAX;
   }
   if (value < INT_MIN) {
      return INT_MIN;
   }
   return static_cast<int>(value);
}

bool ReadSqlList(PyObject* list, QuerySpecEntry& entry) {
   Halvek::Service::Logger* logger = ModuleLogger();
   if (!PyList_Check(list)) {
      logger->Log(4, "Invalid value for sqlList");
      return false;
   }
   const Py_ssize_t size = PyList_GET_SIZE(list);
   logger->Log(6, "Get list size %1", size);
   for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* item = PyList_GET_ITEM(list, i);
      const char* dbFile = nullptr;
      const char* sql = nullptr;
      if (PyTuple_Check(item) && PyTuple_GET_SIZE(item) == 2) {
         dbFile = TextOf(PyTuple_GET_ITEM(item, 0));
         sql = TextOf(PyTuple_GET_ITEM(item, 1));
      }
      if (dbFile == nullptr || sql == nullptr) {
         logger->Log(4, "Invalid tuple at %1", i);
         return false;
      }
      entry.sqlList.emplace_back(dbFile, sql);
   }
   return true;
}

bool ReadEntry(PyObject* inner, QuerySpecEntry& entry) {
   Halvek::Service::Logger* logger = ModuleLogger();
   Py_ssize_t position = 0;
   PyObject* key = nullptr;
   PyObject* value = nullptr;
   while (PyDict_Next(inner, &position, &key, &value)) {
      const char* name = TextOf(key);
      if (name == nullptr) {
         logger->Log(4, "Invalid inner key at %1", position);
         return false;
      }
      if (std::strcmp(name, "sqlList") == 0) {
         if (!ReadSqlList(value, entry)) {
            return false;
         }
         continue;
      }
      const char* text = TextOf(value);
      if (text == nullptr) {
         logger->Log(4, "Invalid inner value at %1", position);
         return false;
      }
      logger->Log(6, "Get key %1, value %2 at %3", name, text, position);
      if (std::strcmp(name, "group") == 0) {
         entry.group = text;
      } else if (std::strcmp(name, "interval") == 0) {
         entry.interval = LeadingInteger(text);
      } else {
         logger->Log(4, "Unsupported key %1, value %2", name, text);
      }
   }
   return true;
}

bool ReadEntries(PyObject* querySpecDict, std::vector<QuerySpecEntry>& entries) {
   Halvek::Service::Logger* logger = ModuleLogger();
   Py_ssize_t position = 0;
   PyObject* key = nullptr;
   PyObject* value = nullptr;
   while (PyDict_Next(querySpecDict, &position, &key, &value)) {
      const char* id = TextOf(key);
      if (id == nullptr) {
         logger->Log(4, "Invalid key at %1", position);
         return false;
      }
      logger->Log(6, "Get entity %1 at %2", id, position);
      if (!PyDict_Check(value)) {
         logger->Log(4, "Invalid value at %1", position);
         return false;
      }
      entries.emplace_back();
      entries.back().entityRefId = id;
      if (!ReadEntry(value, entries.back())) {
         return false;
      }
   }
   return true;
}

} // namespace

bool ReadQuerySpecs(PyObject* querySpecDict, std::vector<QuerySpecEntry>& entries) {
   if (ReadEntries(querySpecDict, entries)) {
      return true;
   }
   ModuleLogger()->Log(4, "Invalid querySpecDict received");
   return false;
}

} // namespace QuarnPerfQuery
