/*
 * Runs plain SQL against a database file for Python callers: one function returns a query's result
 * as column tuples, the other executes a list of statements and returns 0. Both first make sure
 * the environment is set up, check their arguments and copy them into C++ strings, then do the
 * database work with the interpreter lock released and a connection cache made for that one call.
 * Only after the lock is held again are the failure, the return code and the rows turned into
 * Python objects. A null return goes with a pending Python error.
 */
#include "DatabaseAccess.h"
#include "Environment.h"
#include "ModuleState.h"
#include "NativeWork.h"
#include "PythonFunctions.h"
#include "QueryError.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace QuarnPerfQuery {

namespace {

// Lengths are counted in UTF-8 bytes: "a.db" (4) is refused and "ab.db" (5) passes.
constexpr std::size_t kMinDbFileLength = 5;
constexpr std::size_t kMinSqlLength = 12;


// Statistics are nearly always ASCII digits: such text is copied straight into a new string.
PyObject* AsciiString(const char* data, Py_ssize_t length) {
   // 127 as the highest character makes a compact ASCII string with one byte per character, so the
   // bytes can be copied in as they are. The caller must have checked that the text is ASCII.
   PyObject* text = PyUnicode_New(length, 127);
   if (text != nullptr) {
      std::memcpy(PyUnicode_DATA(text), data, static_cast<std::size_t>(length));
   }
   return text;
}

PyObject* PieceTuple(const ColumnPieces& column) {
   const Py_ssize_t count = static_cast<Py_ssize_t>(column.Count());
   PyObject* tuple = PyTuple_New(count);
   if (tuple == nullptr) {
      return nullptr;
   }
   // One answer decides for the whole column whether its pieces are copied as ASCII or go through
   // the UTF-8 decoder, which can fail on invalid bytes.
   const bool ascii = column.IsAscii();
   ColumnPieces::Reader pieces(column);
   for (Py_ssize_t i = 0; i < count; ++i) {
      const std::string_view text = pieces.Next();
      const Py_ssize_t length = static_cast<Py_ssize_t>(text.size());
      PyObject* piece = ascii ? AsciiString(text.data(), length) : PyUnicode_DecodeUTF8(text.data(), length, nullptr);
      if (piece == nullptr) {
         // Slots not filled yet are null, which the tuple's destructor accepts, so a partly built
         // tuple can be released here.
         Py_DECREF(tuple);
         return nullptr;
      }
      // The tuple takes over the reference, so piece must not be released afterwards.
      PyTuple_SET_ITEM(tuple, i, piece);
   }
   return tuple;
}

PyObject* StringTuple(const std::vector<std::string>& texts) {
   PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(texts.size()));
   if (tuple == nullptr) {
      return nullptr;
   }
   for (std::size_t i = 0; i < texts.size(); ++i) {
      PyObject* text = PyUnicode_DecodeUTF8(texts[i].data(), static_cast<Py_ssize_t>(texts[i].size()), nullptr);
      if (text == nullptr) {
         Py_DECREF(tuple);
         return nullptr;
      }
      PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), text);
   }
   return tuple;
}

// Puts the tuple of column names at index 0 and column i at index i + 1: two columns with three
// rows give a list of three tuples, the names (2 items) and two columns (3 items each). A
// conversion error raised by Python is replaced by the module's RuntimeError.
PyObject* BuildColumnTuples(const PlainQueryResult& result) {
   PyObject* list = PyList_New(static_cast<Py_ssize_t>(result.columns.size() + 1));
   if (list == nullptr) {
      RaiseQueryError("Failed to alloc memory", 0);
      return nullptr;
   }
   PyObject* names = StringTuple(result.names);
   if (names == nullptr) {
      Py_DECREF(list);
      RaiseQueryError("Failed to convert result into tuples", 0);
      return nullptr;
   }
   PyList_SET_ITEM(list, 0, names);
   for (std::size_t i = 0; i < result.columns.size(); ++i) {
      PyObject* column = PieceTuple(result.columns[i]);
      if (column == nullptr) {
         Py_DECREF(list);
         RaiseQueryError("Failed to convert result into tuples", 0);
         return nullptr;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i + 1), column);
   }
   return list;
}

// The module's RuntimeError replaces whatever error argument parsing left pending; the particular
// reason goes only to the log.
PyObject* InvalidParameters(const char* warning) {
   ModuleLogger()->Log(4, warning);
   RaiseQueryError("Invalid parameters", 0);
   return nullptr;
}

} // namespace

PyObject* ExecNormalQuery(PyObject*, PyObject* args, PyObject* keywords) {
   if (!EnsureEnvironment()) {
      return nullptr;
   }
   static const char* keywordList[] = {"dbFile", "sql", nullptr};
   const char* dbFile = nullptr;
   const char* sql = nullptr;
   if (!PyArg_ParseTupleAndKeywords(args, keywords, "ss", const_cast<char**>(keywordList), &dbFile, &sql)) {
      return InvalidParameters("No parameters provided");
   }
   Halvek::Service::Logger* logger = ModuleLogger();
   if (std::strlen(dbFile) < kMinDbFileLength) {
      return InvalidParameters("No valid db file provided");
   }
   logger->Log(6, "Read dbFile (%1) correctly", dbFile);
   if (std::strlen(sql) < kMinSqlLength) {
      return InvalidParameters("No valid sql provided");
   }
   logger->Log(6, "Read sql (%1) correctly", sql);

   const std::string path(dbFile);
   const std::string text(sql);
   PlainQueryResult result;
   int rc = 0;
   ConnectionCache cache;
   // The work fills rc and result through references, and they are read only after the lock is
   // back. path and text are C++ copies, so the work touches no Python object.
   std::exception_ptr failure =
      RunWithoutInterpreterLock(cache, [&] { rc = RunNormalQuery(cache, path, text, result); });
   // Tested before rc, which is still 0 when the work threw.
   if (failure) {
      SetPythonErrorFromException(failure);
      return nullptr;
   }
   if (rc != 0) {
      RaiseQueryError("Failed to execute query", rc);
      return nullptr;
   }
   return BuildColumnTuples(result);
}

PyObject* ExecStatement(PyObject*, PyObject* args, PyObject* keywords) {
   if (!EnsureEnvironment()) {
      return nullptr;
   }
   static const char* keywordList[] = {"dbFile", "stmts", "isolated", nullptr};
   const char* dbFile = nullptr;
   PyObject* stmts = nullptr;
   int isolated = 0;
   if (!PyArg_ParseTupleAndKeywords(args, keywords, "sOi", const_cast<char**>(keywordList), &dbFile, &stmts,
                                    &isolated)) {
      return InvalidParameters("No parameters provided");
   }
   if (!PyList_Check(stmts)) {
      return InvalidParameters("Invalid statements provided");
   }
   Halvek::Service::Logger* logger = ModuleLogger();
   const Py_ssize_t size = PyList_GET_SIZE(stmts);
   logger->Log(6, "Get list size %1", size);
   std::vector<std::string> statements;
   statements.reserve(static_cast<std::size_t>(size));
   for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* item = PyList_GET_ITEM(stmts, i);
      // A non-string item ends the list here without an error: for ["A", 5, "B"] only "A" is
      // handed on to run.
      if (!PyUnicode_Check(item)) {
         logger->Log(4, "Invalid string at %1", i);
         break;
      }
      Py_ssize_t length = 0;
      const char* text = PyUnicode_AsUTF8AndSize(item, &length);
      if (text == nullptr) {
         return nullptr;  // a text that cannot be encoded: its error stands and nothing runs
      }
      if (std::memchr(text, '\0', static_cast<std::size_t>(length)) != nullptr) {
         // SQLite would stop reading the text at the NUL and drop the rest unseen.
         logger->Log(4, "Statement with a NUL character at %1", i);
         return InvalidParameters("Invalid statements provided");
      }
      logger->Log(6, "Get string %1", text);
      statements.emplace_back(text, static_cast<std::size_t>(length));
   }

   const std::string path(dbFile);
   int rc = 0;
   ConnectionCache cache;
   std::exception_ptr failure =
      RunWithoutInterpreterLock(cache, [&] { rc = RunStatements(cache, path, statements, isolated); });
   if (failure) {
      SetPythonErrorFromException(failure);
      return nullptr;
   }
   if (rc != 0) {
      RaiseQueryError("Failed to execute statements", rc);
      return nullptr;
   }
   return PyLong_FromLong(0);
}

} // namespace QuarnPerfQuery
