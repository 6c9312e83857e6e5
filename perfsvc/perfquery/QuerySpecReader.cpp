/*
 * Converts a Python dictionary of query specs into plain C++ entries. Each outer key becomes an
 * entity id, and its inner dictionary supplies the group, the interval and a list of (file, SQL)
 * pairs. Reading goes level by level, and the first malformed item stops it: a warning is logged
 * where it was found and false is passed up through the levels above.
 */
#include "QuerySpecReader.h"

#include "ModuleState.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace QuarnPerfQuery {

namespace {

// The UTF-8 text of a Python string. False (no Python error left pending) for anything else,
// and for a text with a NUL inside: keys, ids, paths and SQL are used whole, never cut at a NUL.
bool TextOf(PyObject* object, std::string& text) {
   if (!PyUnicode_Check(object)) {
      return false;
   }
   Py_ssize_t length = 0;
   const char* data = PyUnicode_AsUTF8AndSize(object, &length);
   if (data == nullptr) {
      // The encoding error is cleared because callers report bad text through false and the log.
      PyErr_Clear();
      return false;
   }
   if (std::memchr(data, '\0', static_cast<std::size_t>(length)) != nullptr) {
      return false;
   }
   text.assign(data, static_cast<std::size_t>(length));
   return true;
}

// The leading decimal integer of the text, 0 when it has none, kept within 32 bits.
int LeadingInteger(const std::string& text) {
   // "300s" gives 300 and "abc" gives 0. strtoll itself stops at the 64-bit limits, so
   // "99999999999" and even longer numbers end at INT_MAX.
   const long long value = std::strtoll(text.c_str(), nullptr, 10);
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
      std::string dbFile;
      std::string sql;
      // The type and size tests come first because the item macros check neither.
      if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2 || !TextOf(PyTuple_GET_ITEM(item, 0), dbFile) ||
          !TextOf(PyTuple_GET_ITEM(item, 1), sql)) {
         logger->Log(4, "Invalid tuple at %1", i);
         return false;
      }
      entry.sqlList.emplace_back(std::move(dbFile), std::move(sql));
   }
   return true;
}

bool ReadEntry(PyObject* inner, QuerySpecEntry& entry) {
   Halvek::Service::Logger* logger = ModuleLogger();
   Py_ssize_t position = 0;
   PyObject* key = nullptr;
   PyObject* value = nullptr;
   // key and value are borrowed references, and the dictionary must not change during the loop.
   // PyDict_Next has already moved position on, so the logged number is a cursor and not the
   // item's index.
   while (PyDict_Next(inner, &position, &key, &value)) {
      std::string name;
      if (!TextOf(key, name)) {
         logger->Log(4, "Invalid inner key at %1", position);
         return false;
      }
      // Handled before the text conversion below, which would refuse a list.
      if (name == "sqlList") {
         if (!ReadSqlList(value, entry)) {
            return false;
         }
         continue;
      }
      std::string text;
      if (!TextOf(value, text)) {
         logger->Log(4, "Invalid inner value at %1", position);
         return false;
      }
      logger->Log(6, "Get key %1, value %2 at %3", name, text, position);
      if (name == "group") {
         entry.group = text;
      } else if (name == "interval") {
         entry.interval = LeadingInteger(text);
      } else {
         // An unknown key with a text value is only logged and reading goes on; with any other
         // value it has already failed above.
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
      std::string id;
      if (!TextOf(key, id)) {
         logger->Log(4, "Invalid key at %1", position);
         return false;
      }
      logger->Log(6, "Get entity %1 at %2", id, position);
      if (!PyDict_Check(value)) {
         logger->Log(4, "Invalid value at %1", position);
         return false;
      }
      entries.emplace_back();
      entries.back().entityRefId = std::move(id);
      if (!ReadEntry(value, entries.back())) {
         return false;
      }
   }
   return true;
}

} // namespace

// Entries are added first and filled in place, so after false the vector may still hold earlier
// entries and a partly filled last one. Only a true result makes them complete.
bool ReadQuerySpecs(PyObject* querySpecDict, std::vector<QuerySpecEntry>& entries) {
   if (ReadEntries(querySpecDict, entries)) {
      return true;
   }
   ModuleLogger()->Log(4, "Invalid querySpecDict received");
   return false;
}

} // namespace QuarnPerfQuery
