// The Python sequence protocol of the record vectors: length, clear, append, indexing with
// negative indexes, assignment and deletion by index, iteration and membership.
#pragma once

#include <boost/python.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "RecordEquality.h"

namespace KivoBrimo {

template <typename Record>
class RecordVector {
 public:
  using Vector = std::vector<Record>;

  // Walks the vector by index and checks the length at every step, so a vector that
  // changes while it is walked is never read outside its storage.
  struct Iterator {
    boost::python::object owner;
    size_t next = 0;
  };

  static void Define(const char* name) {
    namespace py = boost::python;
    py::class_<Vector>(name)
        .def("__len__", &Length)
        .def("clear", &Clear)
        .def("append", &Append, py::with_custodian_and_ward<1, 2>())
        .def("__getitem__", &GetItem)
        .def("__setitem__", &SetItem, py::with_custodian_and_ward<1, 3>())
        .def("__delitem__", &DelItem)
        .def("__iter__", &Iterate)
        .def("__contains__", &Contains);
    py::class_<Iterator>((std::string("_") + name + "Iterator").c_str(), py::no_init)
        .def("__iter__", &IteratorSelf)
        .def("__next__", &Next);
  }

 private:
  static size_t Resolve(const Vector& vector, int index) {
    long long resolved = index;
    if (resolved < 0) resolved += static_cast<long long>(vector.size());
    if (resolved < 0 || resolved >= static_cast<long long>(vector.size())) throw std::out_of_range("Index out of range");
    return static_cast<size_t>(resolved);
  }

  static size_t Length(const Vector& vector) { return vector.size(); }
  static void Clear(Vector& vector) { vector.clear(); }
  static void Append(Vector& vector, const Record& record) { vector.push_back(record); }
  static Record GetItem(const Vector& vector, int index) { return vector[Resolve(vector, index)]; }
  static void SetItem(Vector& vector, int index, const Record& record) { vector[Resolve(vector, index)] = record; }
  static void DelItem(Vector& vector, int index) {
    vector.erase(vector.begin() + static_cast<std::ptrdiff_t>(Resolve(vector, index)));
  }
  static bool Contains(const Vector& vector, const Record& probe) {
    for (const Record& record : vector) {
      if (SameRecord(record, probe)) return true;
    }
    return false;
  }

  static Iterator Iterate(boost::python::object self) { return Iterator{self, 0}; }
  static boost::python::object IteratorSelf(boost::python::object self) { return self; }
  static Record Next(Iterator& iterator) {
    const Vector& vector = boost::python::extract<const Vector&>(iterator.owner);
    if (iterator.next >= vector.size()) {
      PyErr_SetNone(PyExc_StopIteration);
      boost::python::throw_error_already_set();
    }
    return vector[iterator.next++];
  }
};

}  // namespace KivoBrimo
