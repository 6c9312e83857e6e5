// The check every class of the module makes before its __init__ runs.
#pragma once

#include <boost/python.hpp>

namespace KivoBrimo {

// Puts a check of the first argument in front of the __init__ of every class defined in
// `module`: Boost.Python's own __init__ installs the held record into whatever object it is
// given, so called on an object of another type it writes past that object's storage.
// Call once, after every class is defined.
void GuardInitializers(boost::python::object module);

}  // namespace KivoBrimo
