/* The floor ExecNormalQuery is measured against (bench/perfquery.py), in the same process: one
 * pass of sqlite3_step and sqlite3_column_text that turns every value straight into a Python
 * string while it holds the interpreter lock, and returns what ExecNormalQuery returns
 * (column names, then per column the comma-split pieces; values before a column's first
 * non-empty one leave nothing). One statement only, and no logging. */
#define _GNU_SOURCE /* strchrnul */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <sqlite3.h>

#include <string.h>

/* The array owns one reference for each of its first count pieces. A zeroed struct is a valid
   empty column. */
struct Column {
   PyObject** pieces;
   Py_ssize_t count;
   Py_ssize_t capacity;
   /* Set by the first non-empty value. From then on an empty value adds an empty piece instead of
      nothing. */
   int started;
};

/* Takes over the caller's reference even when it fails. A NULL piece means that creating it failed
   with an exception set, so callers can pass a constructor's result straight in. */
static int Push(struct Column* column, PyObject* piece) {
   if (piece == NULL) {
      return -1;
   }
   if (column->count == column->capacity) {
      /* Grows to 1024, 2048, 4096 and so on. If the realloc fails, the old array stays in the
         column and Query's cleanup releases it. */
      const Py_ssize_t capacity = column->capacity ? column->capacity * 2 : 1024;
      PyObject** grown = PyMem_Realloc(column->pieces, (size_t)capacity * sizeof *grown);
      if (grown == NULL) {
         Py_DECREF(piece);
         PyErr_NoMemory();
         return -1;
      }
      column->pieces = grown;
      column->capacity = capacity;
   }
   column->pieces[column->count++] = piece;
   return 0;
}

static PyObject* Text(const char* data, size_t length) {
   unsigned char high = 0;
   for (size_t i = 0; i < length; ++i) {
      /* OR-ing all bytes together leaves the top bit set exactly when at least one byte is outside
         ASCII, without a branch per byte. */
      high |= (unsigned char)data[i];
   }
   if (high >= 0x80) {
      return PyUnicode_DecodeUTF8(data, (Py_ssize_t)length, NULL);
   }
   /* A maximum character of 127 gives a string stored as one byte per character, so the bytes can
      be copied in directly. The new string is not yet shared, which is what permits writing to it. */
   PyObject* text = PyUnicode_New((Py_ssize_t)length, 127);
   if (text != NULL) {
      memcpy(PyUnicode_DATA(text), data, length);
   }
   return text;
}

/* The pieces of one value, each comma starting a new one. */
static int PushValue(struct Column* column, const char* value) {
   if (value == NULL) {
      value = "";
   }
   if (!column->started && value[0] == '\0') {
      return 0;
   }
   column->started = 1;
   for (;;) {
      /* strchrnul returns the terminator when no comma is left, so the last piece needs no special
         case: "a,,b" gives "a", "" and "b", and "a," gives "a" and "". */
      const char* stop = strchrnul(value, ',');
      if (Push(column, Text(value, (size_t)(stop - value))) != 0) {
         return -1;
      }
      if (*stop == '\0') {
         return 0;
      }
      value = stop + 1;
   }
}

static PyObject* Query(PyObject* self, PyObject* args) {
   (void)self;
   const char* path = NULL;
   const char* sql = NULL;
   if (!PyArg_ParseTuple(args, "ss:query", &path, &sql)) {
      return NULL;
   }
   sqlite3* db = NULL;
   sqlite3_stmt* statement = NULL;
   if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK ||
       sqlite3_prepare_v2(db, sql, -1, &statement, NULL) != SQLITE_OK) {
      /* The message belongs to the connection, so it is copied into the exception before the
         close. */
      PyErr_SetString(PyExc_RuntimeError, sqlite3_errmsg(db));
      sqlite3_close(db);
      return NULL;
   }
   const int width = sqlite3_column_count(statement);
   struct Column* columns = PyMem_Calloc((size_t)(width ? width : 1), sizeof *columns);
   PyObject* result = NULL;
   int rows = 0;
   int failed = columns == NULL;
   int step = SQLITE_DONE;
   /* Held across the loop, as sqlite3_exec holds it: each column read then skips the locking. */
   sqlite3_mutex_enter(sqlite3_db_mutex(db));
   while (!failed && (step = sqlite3_step(statement)) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < width && !failed; ++c) {
         /* SQLite's text pointer lasts only until the next step at the latest, so PushValue copies
            the value into Python strings now. */
         failed = PushValue(&columns[c], (const char*)sqlite3_column_text(statement, c)) != 0;
      }
   }
   /* When a push has failed, an exception is already set and must stay; only a step that ended in
      something other than SQLITE_DONE is reported here. */
   if (!failed && step != SQLITE_DONE) {
      PyErr_SetString(PyExc_RuntimeError, sqlite3_errmsg(db));
      failed = 1;
   }
   sqlite3_mutex_leave(sqlite3_db_mutex(db));
   if (!failed) {
      /* Without rows the result is a list holding one empty tuple. With rows, the names sit at
         index 0 and column c at index c + 1. */
      const int listed = rows > 0 ? width : 0;
      result = PyList_New(listed + 1);
      PyObject* names = PyTuple_New(listed);
      for (int c = 0; result != NULL && names != NULL && c < listed; ++c) {
         const char* name = sqlite3_column_name(statement, c);
         PyObject* text = PyUnicode_FromString(name ? name : "");
         if (text == NULL) {
            /* Clearing names sends control to the else branch below, which drops the list too. */
            Py_CLEAR(names);
            break;
         }
         PyTuple_SET_ITEM(names, c, text);
      }
      if (result != NULL && names != NULL) {
         /* The list now owns names, so clearing result on a later failure releases both. */
         PyList_SET_ITEM(result, 0, names);
         for (int c = 0; c < listed; ++c) {
            struct Column* column = &columns[c];
            /* A column that had only empty values still gets one piece, the empty string. */
            if (column->count == 0 && Push(column, PyUnicode_New(0, 127)) != 0) {
               Py_CLEAR(result);
               break;
            }
            PyObject* tuple = PyTuple_New(column->count);
            if (tuple == NULL) {
               Py_CLEAR(result);
               break;
            }
            /* The references move to the tuple without a change of their counts. Setting count to
               0 right after keeps the cleanup loop from releasing them a second time. */
            memcpy(&PyTuple_GET_ITEM(tuple, 0), column->pieces, (size_t)column->count * sizeof(PyObject*));
            column->count = 0;
            PyList_SET_ITEM(result, c + 1, tuple);
         }
      } else {
         Py_XDECREF(names);
         Py_CLEAR(result);
      }
   }
   /* After success the counts are 0 and only the arrays are freed; after a failure this releases
      the pieces that no tuple took over. */
   for (int c = 0; columns != NULL && c < width; ++c) {
      for (Py_ssize_t i = 0; i < columns[c].count; ++i) {
         Py_DECREF(columns[c].pieces[i]);
      }
      PyMem_Free(columns[c].pieces);
   }
   PyMem_Free(columns);
   /* The statement goes first, since sqlite3_close refuses to close a connection that still has
      unfinalized statements. */
   sqlite3_finalize(statement);
   sqlite3_close(db);
   return result;
}

static PyMethodDef kMethods[] = {
   {"query", Query, METH_VARARGS, "query(dbFile, sql, /)\n--\n\nWhat ExecNormalQuery returns, built in one pass."},
   {NULL, NULL, 0, NULL},
};

static struct PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "quarnbenchperfqueryfloor", NULL, -1, kMethods,
                                     NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_quarnbenchperfqueryfloor(void) { return PyModule_Create(&kModule); }
