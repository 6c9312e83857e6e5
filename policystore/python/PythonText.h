// Text between Python and the store's byte strings. Bodies and names are bytes to the store;
// to Python they are str. Bytes that are not UTF-8 travel as surrogate escapes (as Python's
// own file-name handling does), so a body read from the store goes back into it unchanged.
#pragma once

#include <boost/python.hpp>

#include <string>

namespace KivoBrimo {

// Argument type for text: accepts str (UTF-8, surrogate escapes restored) or bytes.
struct PythonText {
  std::string bytes;
};

void RegisterPythonTextConversion();

boost::python::object TextToPython(const std::string& bytes);

}  // namespace KivoBrimo
