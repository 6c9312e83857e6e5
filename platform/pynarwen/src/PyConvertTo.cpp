/*
 * Turns Python objects into Brask values. PyObject_AsBraskValue follows a declared record and goes
 * to ToArray or ToValue, while PyObject_AsBraskAny has no declaration and picks the type from the
 * object's own class. The two paths meet: references, data objects and faults that reach ToValue
 * pass on to PyObject_AsBraskAny, whose ToDataObject fills fields through SetField, which comes
 * back to ToValue or ToArray for nested values. Conversions are strict, and a mismatch leaves as a
 * C++ exception, mostly raised through ThrowPyError with a Python error set. The interpreter lock
 * must be held throughout.
 */
#include "BridgeState.h"
#include "NestingLevel.h"

#include "pynarwen/InterpreterLock.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

// A conversion can run Python code (a value's __bool__ or __index__, the bridge's _to_micros),
// during which the finalizing interpreter may end the thread: that unwinding passes on untouched.
namespace PyNarwen {

namespace {

// Throws instead of returning null, so callers use the result unchecked. A single class in the
// bridge may still be null; IsInstance answers false for that.
BridgeState* Bridge() {
   BridgeState* bridge = GetBridge();
   if (bridge == nullptr) {
      throw ConversionException("the Python bridge did not start");
   }
   return bridge;
}

std::string TypeName(PyObject* object) { return Py_TYPE(object)->tp_name; }

// Backs the int and long conversions, with the target's limits as low and high. Python's bool is a
// subclass of int and passes PyLong_Check, so it is refused separately: True given for an int
// raises TypeError.
long long AsLongLong(PyObject* object, long long low, long long high, const char* what) {
   if (!PyLong_Check(object) || PyBool_Check(object)) {
      ThrowPyError(PyExc_TypeError, std::string("expected an integer for ") + what + ", got " + TypeName(object));
   }
   int overflow = 0;
   // For an integer beyond long long this returns -1 and sets overflow without a Python error.
   // Since -1 lies inside the permitted ranges, the range test alone would let 2**70 through as
   // -1. By contrast 3000000000 for an int converts cleanly, exceeds INT_MAX (2147483647) and
   // raises OverflowError.
   long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
   if (overflow != 0 || value < low || value > high) {
      ThrowPyError(PyExc_OverflowError, std::string("integer out of range for ") + what);
   }
   return value;
}

// Leaves the calendar arithmetic to the bridge's Python callable and passes its integer result to
// FromUtcTime.
Halvek::System::DateTime AsDateTime(PyObject* object) {
   BridgeState* bridge = Bridge();
   if (!IsInstance(object, bridge->datetimeClass)) {
      ThrowPyError(PyExc_TypeError, "expected a datetime, got " + TypeName(object));
   }
   PyObject* micros = PyObject_CallFunctionObjArgs(bridge->toMicros, object, nullptr);
   if (micros == nullptr) {
      throw ConversionException("datetime conversion failed");
   }
   long long value = PyLong_AsLongLong(micros);
   Py_DECREF(micros);
   // -1 is also a valid result, so only -1 together with a pending error means failure.
   if (value == -1 && PyErr_Occurred()) {
      throw ConversionException("datetime out of range");
   }
   return Halvek::System::DateTime::FromUtcTime(value);
}

Brask::Binary AsBinary(PyObject* object) {
   char* data = nullptr;
   Py_ssize_t size = 0;
   if (PyBytes_Check(object)) {
      // Passing a size pointer makes bytes with embedded zeros acceptable; without it they would
      // raise ValueError.
      PyBytes_AsStringAndSize(object, &data, &size);
   } else if (PyByteArray_Check(object)) {
      data = PyByteArray_AsString(object);
      size = PyByteArray_Size(object);
   } else {
      ThrowPyError(PyExc_TypeError, "expected bytes, got " + TypeName(object));
   }
   return Brask::Binary(data, data + size);
}

// The text of a str attribute; TypeError with `missing` when it is absent or not a str.
std::string TextAttribute(PyObject* object, const char* attribute, const char* missing) {
   PyObject* name = PyObject_GetAttrString(object, attribute);
   if (name == nullptr || !PyUnicode_Check(name)) {
      Py_XDECREF(name);
      // A failed lookup leaves its own error, which is dropped so that the TypeError with the
      // caller's wording is the one reported.
      PyErr_Clear();
      ThrowPyError(PyExc_TypeError, missing);
   }
   std::string text;
   try {
      text = Utf8Text(name);
   } catch (const ThreadEnd&) {
      // The reference to name is kept on purpose: a thread being ended by the finalizing
      // interpreter no longer holds the interpreter lock, and dropping a reference without it
      // could corrupt the interpreter. The other ThreadEnd handlers here follow the same rule.
      throw;
   } catch (...) {
      Py_DECREF(name);
      throw;
   }
   Py_DECREF(name);
   return text;
}

// This is ordinary attribute lookup, so a _wireName set on the class serves its instances, as it
// does for the fault classes that FaultClassFor builds.
std::string WireNameOf(PyObject* object) {
   return TextAttribute(object, "_wireName", "a data object without a wire name (_wireName)");
}

// The IsDataObject check is what makes the static_cast valid. A registered type of another kind
// gives the same ValueError as an unknown name.
Brask::DataObjectType* FindDataType(const std::string& wireName) {
   Brask::Type* type = Brask::FindType(wireName);
   if (type == nullptr || !type->IsDataObject()) {
      ThrowPyError(PyExc_ValueError, "no data object type \"" + wireName + "\" is registered");
   }
   return static_cast<Brask::DataObjectType*>(type);
}

// A null result is not an error: TypedArrayElement then looks the name up among the registered
// types.
const Brask::TypeInfo* PrimitiveInfo(const std::string& name) {
   for (const Brask::TypeInfo* info : {&Brask::gStringTypeInfo, &Brask::gBoolTypeInfo, &Brask::gIntTypeInfo,
                                       &Brask::gLongTypeInfo, &Brask::gFloatTypeInfo, &Brask::gDateTimeTypeInfo,
                                       &Brask::gBinaryTypeInfo, &Brask::gAnyTypeInfo}) {
      if (name == info->name) {
         return info;
      }
   }
   return nullptr;
}

// Declared ahead because the conversions form a cycle: SetField calls ToArray, which can reach
// ToValue, PyObject_AsBraskAny, ToDataObject and SetField again. A null element asks for the
// element type to be inferred from the items.
Halvek::Ref<Brask::Any> ToArray(PyObject* object, const Brask::TypeInfo* element);

// A value of the record's type (not an array).
Halvek::Ref<Brask::Any> ToValue(PyObject* object, const Brask::TypeInfo* info) {
   // None becomes a null reference, and the caller decides whether that is acceptable:
   // ToArrayOfItems refuses it for references and data objects, while a single parameter may be
   // null.
   if (object == Py_None) {
      return nullptr;
   }
   switch (info->kind) {
   case Brask::KIND_STRING: {
      std::string v;
      PyObject_AsBraskPrimitive(object, v);
      return new Brask::Primitive<std::string>(v);
   }
   case Brask::KIND_BOOL: {
      bool v = false;
      PyObject_AsBraskPrimitive(object, v);
      return Brask::Primitive<bool>::Factory::Get(v);
   }
   case Brask::KIND_INT: {
      int v = 0;
      PyObject_AsBraskPrimitive(object, v);
      return new Brask::Primitive<int>(v);
   }
   case Brask::KIND_LONG: {
      long v = 0;
      PyObject_AsBraskPrimitive(object, v);
      return new Brask::Primitive<long>(v);
   }
   case Brask::KIND_FLOAT: {
      float v = 0;
      PyObject_AsBraskPrimitive(object, v);
      return new Brask::Primitive<float>(v);
   }
   case Brask::KIND_DATETIME:
      return new Brask::Primitive<Halvek::System::DateTime>(AsDateTime(object));
   case Brask::KIND_BINARY:
      return new Brask::Primitive<Brask::Binary>(AsBinary(object));
   case Brask::KIND_ANY:
      return PyObject_AsBraskAny(object);
   case Brask::KIND_ENUM: {
      auto* type = static_cast<Brask::EnumType*>(Brask::FindTypeByInfo(info));
      std::string name;
      PyObject_AsBraskPrimitive(object, name);
      std::uint32_t number = 0;
      // An enum value is given as a str holding its name. A non-str has already raised TypeError
      // above, so ValueError here means an unknown name or an unregistered enum type.
      if (type == nullptr || !type->FindValue(name, number)) {
         ThrowPyError(PyExc_ValueError, "\"" + name + "\" is not a value of " + info->name);
      }
      return type->GetFuncs().boxEnum(number);
   }
   case Brask::KIND_MANAGED_OBJECT:
      // PyObject_AsBraskAny would convert an int or a str just as readily, so the class has to be
      // checked before the call.
      if (!IsInstance(object, Bridge()->moRefClass)) {
         ThrowPyError(PyExc_TypeError, std::string("expected a ManagedObjectReference for ") + info->name + ", got " +
                                          TypeName(object));
      }
      return PyObject_AsBraskAny(object);
   case Brask::KIND_DATA_OBJECT:
   case Brask::KIND_FAULT: {
      Halvek::Ref<Brask::Any> value = PyObject_AsBraskAny(object);
      // The object is converted by its own _wireName first and compared with the declared type
      // afterwards, so a subtype is accepted and keeps its own type. An int given here converts to
      // a boxed int, fails the cast and is reported as "got int".
      auto* data = dynamic_cast<Brask::DynamicData*>(value.GetPtr());
      auto* expected = static_cast<Brask::DataObjectType*>(Brask::FindTypeByInfo(info));
      if (data == nullptr || expected == nullptr || !data->_GetDataType()->IsSubtypeOf(expected)) {
         ThrowPyError(PyExc_TypeError, std::string("expected a data object of type ") + info->name + ", got " +
                                          (data != nullptr ? data->_GetDataType()->GetName() : TypeName(object)));
      }
      return value;
   }
   default:
      ThrowPyError(PyExc_TypeError, std::string("cannot convert to type ") + info->name);
   }
}

void SetField(Brask::DynamicData* instance, Brask::DataObjectType* type, const Brask::Field& field, PyObject* value) {
   // None leaves the field as CreateInstance made it, even when the field is not optional; no
   // error is raised.
   if (value == Py_None) {
      return;
   }
   if (field.IsArray()) {
      Halvek::Ref<Brask::Any> array = ToArray(value, field.record->type);
      type->SetField(instance, field, &array);
      return;
   }
   switch (field.GetKind()) {
   case Brask::ValueKind::String: {
      std::string v;
      PyObject_AsBraskPrimitive(value, v);
      type->SetField(instance, field, &v);
      return;
   }
   case Brask::ValueKind::Bool: {
      bool v = false;
      PyObject_AsBraskPrimitive(value, v);
      // An optional bool is handed over as a Halvek::Optional<bool>, a required one as a plain
      // bool; bool is the one kind passed in two forms here.
      if (field.IsOptional()) {
         Halvek::Optional<bool> o(v);
         type->SetField(instance, field, &o);
      } else {
         type->SetField(instance, field, &v);
      }
      return;
   }
   case Brask::ValueKind::Int: {
      int v = 0;
      PyObject_AsBraskPrimitive(value, v);
      type->SetField(instance, field, &v);
      return;
   }
   case Brask::ValueKind::Long: {
      long v = 0;
      PyObject_AsBraskPrimitive(value, v);
      type->SetField(instance, field, &v);
      return;
   }
   case Brask::ValueKind::Float: {
      float v = 0;
      PyObject_AsBraskPrimitive(value, v);
      type->SetField(instance, field, &v);
      return;
   }
   case Brask::ValueKind::DateTime: {
      Halvek::System::DateTime v = AsDateTime(value);
      type->SetField(instance, field, &v);
      return;
   }
   case Brask::ValueKind::Binary: {
      Brask::Binary v = AsBinary(value);
      type->SetField(instance, field, &v);
      return;
   }
   default: {
      // Kinds without a case above are set in boxed form, and ToValue checks the value against the
      // field's record.
      Halvek::Ref<Brask::Any> v = ToValue(value, field.record->type);
      type->SetField(instance, field, &v);
      return;
   }
   }
}

// Creates an instance of the type named by _wireName and fills it, reading the two forms in
// opposite directions. For a fault, the type's fields are looked up on the exception, because
// exceptions carry other attributes too, such as nativeBacktrace. For a data object, its own
// attributes are looked up in the type, so a misspelled one raises AttributeError instead of being
// lost.
Halvek::Ref<Brask::Any> ToDataObject(PyObject* object, bool isException) {
   Brask::DataObjectType* type = FindDataType(WireNameOf(object));
   Halvek::Ref<Brask::DynamicData> instance = type->CreateInstance();
   if (!instance) {
      ThrowPyError(PyExc_TypeError, std::string("type ") + type->GetName() + " has no instances");
   }
   if (isException) {
      for (const Brask::Field& field : type->GetFields()) {
         PyObject* value = PyObject_GetAttrString(object, field.GetName());
         if (value == nullptr) {
            // A field the exception lacks keeps its initial value. The lookup error must be
            // cleared, or a later PyErr_Occurred test, like the one after PyFloat_AsDouble, would
            // take it for its own.
            PyErr_Clear();
            continue;
         }
         try {
            SetField(instance.GetPtr(), type, field, value);
         } catch (const ThreadEnd&) {
            throw;
         } catch (...) {
            Py_DECREF(value);
            throw;
         }
         Py_DECREF(value);
      }
      return instance;
   }
   PyObject* dict = PyObject_GetAttrString(object, "__dict__");
   if (dict == nullptr || !PyDict_Check(dict)) {
      Py_XDECREF(dict);
      throw ConversionException("data object without attributes");
   }
   // A snapshot of the items: a field's conversion runs Python code that may change the dict.
   PyObject* items = PyDict_Items(dict);
   Py_DECREF(dict);
   if (items == nullptr) {
      throw ConversionException("data object attributes");
   }
   try {
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
         // The item, its key and its value are borrowed from the snapshot, which keeps them alive
         // until the loop ends even if the object's dict drops them meanwhile.
         PyObject* item = PyList_GET_ITEM(items, i);
         PyObject* key = PyTuple_GET_ITEM(item, 0);
         if (!PyUnicode_Check(key)) {
            continue;
         }
         const std::string name = Utf8Text(key);
         // The type name may sit among the instance's attributes; it has served to find the type
         // and is not looked up as a field.
         if (name == "_wireName") {
            continue;
         }
         const Brask::Field* field = type->FindField(name);
         if (field == nullptr) {
            ThrowPyError(PyExc_AttributeError,
                         std::string("data object type ") + type->GetName() + " has no field \"" + name + "\"");
         }
         SetField(instance.GetPtr(), type, *field, PyTuple_GET_ITEM(item, 1));
      }
   } catch (const ThreadEnd&) {
      throw;
   } catch (...) {
      Py_DECREF(items);
      throw;
   }
   Py_DECREF(items);
   return instance;
}

// The items of a list, tuple or TypedArray as a new list.
PyObject* ItemsOf(PyObject* object) {
   // A str, set or generator is refused, although PySequence_List would accept it; a str would
   // otherwise turn into an array of characters.
   if (!PyList_Check(object) && !PyTuple_Check(object)) {
      ThrowPyError(PyExc_TypeError, "expected a list for an array, got " + TypeName(object));
   }
   // The copy is a new reference that ToArray releases. It also keeps the loops steady when an
   // item's conversion runs Python code that changes the caller's list.
   PyObject* items = PySequence_List(object);
   if (items == nullptr) {
      throw ConversionException("array items");
   }
   return items;
}

// Serves the element types that have a PyObject_AsBraskPrimitive overload. One unsuitable item,
// None included, throws and discards the whole array.
template <typename T>
Halvek::Ref<Brask::Any> ToScalarArray(PyObject* items) {
   Halvek::Ref<Brask::Array<T>> array = new Brask::Array<T>();
   for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
      T value{};
      PyObject_AsBraskPrimitive(PyList_GET_ITEM(items, i), value);
      array->Append(value);
   }
   return array;
}

Halvek::Ref<Brask::Any> ToArrayOfItems(PyObject* items, const Brask::TypeInfo* element) {
   switch (element->kind) {
   case Brask::KIND_STRING:
      return ToScalarArray<std::string>(items);
   case Brask::KIND_BOOL:
      return ToScalarArray<bool>(items);
   case Brask::KIND_INT:
      return ToScalarArray<int>(items);
   case Brask::KIND_LONG:
      return ToScalarArray<long>(items);
   case Brask::KIND_FLOAT:
      return ToScalarArray<float>(items);
   case Brask::KIND_DATETIME: {
      Halvek::Ref<Brask::Array<Halvek::System::DateTime>> array = new Brask::Array<Halvek::System::DateTime>();
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
         array->Append(AsDateTime(PyList_GET_ITEM(items, i)));
      }
      return array;
   }
   case Brask::KIND_ENUM: {
      auto* type = static_cast<Brask::EnumType*>(Brask::FindTypeByInfo(element));
      Halvek::Ref<Brask::Any> names = ToScalarArray<std::string>(items);
      try {
         // The names are gathered as strings first and converted in one call, so the ValueError
         // names the enum type but not the name that failed.
         return type->GetFuncs().stringsToEnumArray(static_cast<Brask::Array<std::string>*>(names.GetPtr()), type);
      } catch (const Halvek::Exception&) {
         ThrowPyError(PyExc_ValueError, std::string("not every name is a value of ") + element->name);
      }
   }
   case Brask::KIND_MANAGED_OBJECT: {
      Halvek::Ref<Brask::DataArray<Brask::MoRef>> array = new Brask::DataArray<Brask::MoRef>();
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
         Halvek::Ref<Brask::Any> ref = ToValue(PyList_GET_ITEM(items, i), element);
         // ToValue checks each item against the element type and yields null only for None, which
         // gets its own message here.
         if (!ref) {
            ThrowPyError(PyExc_TypeError, "an array of references cannot hold None");
         }
         array->AppendAny(ref.GetPtr());
      }
      return array;
   }
   case Brask::KIND_DATA_OBJECT:
   case Brask::KIND_FAULT: {
      auto* type = static_cast<Brask::DataObjectType*>(Brask::FindTypeByInfo(element));
      // The array comes from the type itself, so its C++ class matches the element type. An
      // unregistered type and one that creates no array end in the same TypeError.
      Halvek::Ref<Brask::ArrayBase> array = type != nullptr ? type->CreateArray() : nullptr;
      if (!array) {
         ThrowPyError(PyExc_TypeError, std::string("no arrays of ") + element->name);
      }
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
         Halvek::Ref<Brask::Any> value = ToValue(PyList_GET_ITEM(items, i), element);
         if (!value) {
            ThrowPyError(PyExc_TypeError, "an array of data objects cannot hold None");
         }
         array->AppendAny(value.GetPtr());
      }
      return array;
   }
   default:
      // Element kinds without a case above, KIND_BINARY and KIND_ANY among them, are refused even
      // where ToValue takes a single value of that kind.
      ThrowPyError(PyExc_TypeError, std::string("arrays of ") + element->name + " are not supported");
   }
}

// The element type a plain list's first item names.
const Brask::TypeInfo* InferElement(PyObject* items) {
   // With no item to look at, an empty plain list becomes an array of strings. A TypedArray avoids
   // the guess by naming its element type.
   if (PyList_GET_SIZE(items) == 0) {
      return &Brask::gStringTypeInfo;
   }
   BridgeState* bridge = Bridge();
   PyObject* first = PyList_GET_ITEM(items, 0);
   // This test must precede the integer test, which a bool would also pass.
   if (PyBool_Check(first)) return &Brask::gBoolTypeInfo;
   if (PyLong_Check(first)) {
      // One item outside the int range makes the whole array long: [1, 2] gives int, [1,
      // 3000000000] gives long. Items that are not integers count as 0 here and fail later, so [1,
      // 2.5] is taken as int and raises TypeError when 2.5 is converted.
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
         PyObject* item = PyList_GET_ITEM(items, i);
         int overflow = 0;
         long long v = PyLong_Check(item) ? PyLong_AsLongLongAndOverflow(item, &overflow) : 0;
         if (overflow != 0 || v < INT_MIN || v > INT_MAX) {
            return &Brask::gLongTypeInfo;
         }
      }
      return &Brask::gIntTypeInfo;
   }
   if (PyFloat_Check(first)) return &Brask::gFloatTypeInfo;
   if (PyUnicode_Check(first)) return &Brask::gStringTypeInfo;
   if (IsInstance(first, bridge->datetimeClass)) return &Brask::gDateTimeTypeInfo;
   if (IsInstance(first, bridge->moRefClass)) return &Brask::gTriskManagedObjectTypeInfo;
   if (IsInstance(first, bridge->dataObjectClass) || IsInstance(first, bridge->methodFaultClass)) {
      // The first item's own type becomes the element type, and ToValue then accepts only that
      // type and its subtypes. A list with a base object followed by a derived one converts; the
      // reverse order raises TypeError.
      return FindDataType(WireNameOf(first))->GetInfo();
   }
   ThrowPyError(PyExc_TypeError, "cannot convert a list of " + TypeName(first) + " to an array");
}

Halvek::Ref<Brask::Any> ToArray(PyObject* object, const Brask::TypeInfo* element) {
   PyObject* items = ItemsOf(object);
   try {
      // A declared element type wins over the items. Inference runs inside the try block because
      // it can throw while items is owned here.
      Halvek::Ref<Brask::Any> array = ToArrayOfItems(items, element != nullptr ? element : InferElement(items));
      Py_DECREF(items);
      return array;
   } catch (const ThreadEnd&) {
      throw;
   } catch (...) {
      Py_DECREF(items);
      throw;
   }
}

// Primitive names are tried before the registry. As the element type is stated, an empty
// TypedArray still gets the right array type.
const Brask::TypeInfo* TypedArrayElement(PyObject* object) {
   const std::string text = TextAttribute(object, "elementType", "a TypedArray needs an element type name");
   if (const Brask::TypeInfo* info = PrimitiveInfo(text)) {
      return info;
   }
   Brask::Type* type = Brask::FindType(text);
   if (type == nullptr) {
      ThrowPyError(PyExc_ValueError, "no type \"" + text + "\" is registered");
   }
   return type->GetInfo();
}

} // namespace

// Keeps a raised check apart from a plain no: the check can run Python code, and its -1 would
// otherwise count as true. A null class matches nothing.
bool IsInstance(PyObject* object, PyObject* cls) {
   if (cls == nullptr) {
      return false;
   }
   const int answer = PyObject_IsInstance(object, cls);
   if (answer < 0) {
      throw ConversionException("the instance check raised");
   }
   return answer == 1;
}

} // namespace PyNarwen

using PyNarwen::ThrowPyError;

void PyObject_AsBraskPrimitive(PyObject* object, std::string& out) {
   if (!PyUnicode_Check(object)) {
      ThrowPyError(PyExc_TypeError, "expected str, got " + PyNarwen::TypeName(object));
   }
   out = PyNarwen::Utf8Text(object);
}

// There is no truth testing: 1, 0 or an empty list raises TypeError, and only True and False pass.
void PyObject_AsBraskPrimitive(PyObject* object, bool& out) {
   if (!PyBool_Check(object)) {
      ThrowPyError(PyExc_TypeError, "expected bool, got " + PyNarwen::TypeName(object));
   }
   out = object == Py_True;
}

void PyObject_AsBraskPrimitive(PyObject* object, int& out) {
   out = static_cast<int>(PyNarwen::AsLongLong(object, INT_MIN, INT_MAX, "int"));
}

void PyObject_AsBraskPrimitive(PyObject* object, long& out) {
   out = static_cast<long>(PyNarwen::AsLongLong(object, LONG_MIN, LONG_MAX, "long"));
}

void PyObject_AsBraskPrimitive(PyObject* object, float& out) {
   // Integers are welcome where a float is expected, but a bool is not, although it is an integer
   // to Python.
   if (!PyFloat_Check(object) && !(PyLong_Check(object) && !PyBool_Check(object))) {
      ThrowPyError(PyExc_TypeError, "expected float, got " + PyNarwen::TypeName(object));
   }
   const double value = PyFloat_AsDouble(object);
   // -1.0 may be the value itself, so the pending error decides. An integer too large for a
   // double, such as 10**400, fails here.
   if (value == -1.0 && PyErr_Occurred()) {
      throw PyNarwen::ConversionException("float conversion failed");
   }
   // From half a unit past the largest float on, a finite value would round to infinity: no
   // float holds it. Infinities and NaN pass as they are.
   static const double beyondFloat = FLT_MAX + std::ldexp(1.0, FLT_MAX_EXP - FLT_MANT_DIG - 1);
   // With IEEE floats the limit is 2^128 - 2^103, about 3.40282357e38. 3.4028235e38 lies below it
   // and rounds down to FLT_MAX, while 3.5e38 raises OverflowError. The limit itself is a tie that
   // rounds up to infinity, hence >= and not >.
   if (std::isfinite(value) && std::fabs(value) >= beyondFloat) {
      ThrowPyError(PyExc_OverflowError, "value out of range for float");
   }
   out = static_cast<float>(value);
}

// The record's array flag decides between the two paths, so a list given for a non-array parameter
// is checked as a single value of that type.
Halvek::Ref<Brask::Any> PyObject_AsBraskValue(PyObject* object, const Brask::PropertyInfo& record) {
   if (object == Py_None) {
      return nullptr;
   }
   if ((record.flags & Brask::FLAG_ARRAY) != 0) {
      return PyNarwen::ToArray(object, record.type);
   }
   return PyNarwen::ToValue(object, record.type);
}

Halvek::Ref<Brask::Any> PyObject_AsBraskAny(PyObject* object) {
   using namespace PyNarwen;
   if (object == nullptr || object == Py_None) {
      return nullptr;
   }
   // Nested data objects come back through this function, so depth is counted here. A data object
   // that holds itself ends in this exception instead of exhausting the stack.
   NestingLevel level(" while converting a Python value");
   if (!level.Entered()) {
      throw ConversionException("the value is nested too deeply");
   }
   BridgeState* bridge = Bridge();
   // The order of the tests matters: a bool is also an int, and a TypedArray is also a list or
   // tuple, so the narrower test comes first in both cases.
   if (PyBool_Check(object)) {
      return Brask::Primitive<bool>::Factory::Get(object == Py_True);
   }
   if (PyLong_Check(object)) {
      long long v = AsLongLong(object, LLONG_MIN, LLONG_MAX, "long");
      // The boxed type depends on the value: 5 becomes an int and 3000000000 a long. InferElement
      // applies the same limits to lists.
      if (v >= INT_MIN && v <= INT_MAX) {
         return new Brask::Primitive<int>(static_cast<int>(v));
      }
      return new Brask::Primitive<long>(static_cast<long>(v));
   }
   if (PyFloat_Check(object)) {
      // A Python float has double precision but is boxed as a float, so 0.1 loses digits and 1e39
      // raises OverflowError.
      float v = 0;
      PyObject_AsBraskPrimitive(object, v);
      return new Brask::Primitive<float>(v);
   }
   if (PyUnicode_Check(object)) {
      return ToValue(object, &Brask::gStringTypeInfo);
   }
   if (PyBytes_Check(object) || PyByteArray_Check(object)) {
      return new Brask::Primitive<Brask::Binary>(AsBinary(object));
   }
   if (IsInstance(object, bridge->datetimeClass)) {
      return new Brask::Primitive<Halvek::System::DateTime>(AsDateTime(object));
   }
   if (IsInstance(object, bridge->typedArrayClass)) {
      return ToArray(object, TypedArrayElement(object));
   }
   if (PyList_Check(object) || PyTuple_Check(object)) {
      return ToArray(object, nullptr);
   }
   if (IsInstance(object, bridge->dataObjectClass)) {
      return ToDataObject(object, false);
   }
   if (IsInstance(object, bridge->methodFaultClass)) {
      return ToDataObject(object, true);
   }
   if (IsInstance(object, bridge->moRefClass)) {
      std::string type;
      std::string value;
      PyObject* t = PyObject_GetAttrString(object, "type");
      PyObject* v = PyObject_GetAttrString(object, "value");
      PyObject* g = PyObject_GetAttrString(object, "serverGuid");
      Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef();
      try {
         // This test sits inside the try block so that the handler below releases whichever
         // attributes were read; Py_XDECREF ignores the null ones.
         if (t == nullptr || v == nullptr || g == nullptr) {
            throw ConversionException("reference attributes");
         }
         PyObject_AsBraskPrimitive(t, type);
         PyObject_AsBraskPrimitive(v, value);
         ref->SetTypeName(type);
         ref->SetId(value);
         // A serverGuid of None leaves the guid unset; any other value must be a str.
         if (g != Py_None) {
            std::string guid;
            PyObject_AsBraskPrimitive(g, guid);
            ref->SetServerGuid(guid);
         }
      } catch (const ThreadEnd&) {
         throw;
      } catch (...) {
         Py_XDECREF(t);
         Py_XDECREF(v);
         Py_XDECREF(g);
         throw;
      }
      Py_DECREF(t);
      Py_DECREF(v);
      Py_DECREF(g);
      return ref;
   }
   ThrowPyError(PyExc_TypeError, "cannot convert " + TypeName(object) + " to an object-model value");
}
