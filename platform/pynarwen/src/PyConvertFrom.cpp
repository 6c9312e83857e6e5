/*
 * Builds Python objects from object-model values. PyObject_FromBraskAny picks a helper by the
 * value's C++ class; arrays and data objects send their elements and nested fields back through
 * it, so a value is walked depth first. Each helper returns a new reference, or null with a Python
 * error pending, and a failure at any depth drops the partly built containers on its way out.
 */
#include "BridgeState.h"
#include "NestingLevel.h"

namespace PyNarwen {

namespace {

// Bytes that are not valid UTF-8 become U+FFFD instead of failing the whole conversion.
PyObject* FromText(const std::string& text) {
   return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

PyObject* FromDateTime(const Halvek::System::DateTime& value) {
   BridgeState* bridge = GetBridge();
   if (bridge == nullptr) {
      return nullptr;
   }
   return PyObject_CallFunction(bridge->fromMicros, "L", static_cast<long long>(value.GetUtcTime()));
}

PyObject* FromBinary(const Brask::Binary& value) {
   return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(value.data()), static_cast<Py_ssize_t>(value.size()));
}

// Null when the value is not a Primitive<T>, whatever its type's kind says; otherwise a pointer
// into `value`, usable only while that lives.
template <typename T>
const T* As(const Brask::Any* value) {
   return dynamic_cast<const Brask::Primitive<T>*>(value) ? &static_cast<const Brask::Primitive<T>*>(value)->GetValue()
                                                         : nullptr;
}

PyObject* FromPrimitive(const Brask::Any* value, Brask::Type* type) {
   // A kind whose C++ class does not match leaves the switch and ends in the TypeError below, as
   // an unlisted kind does.
   switch (type->GetKind()) {
   case Brask::KIND_STRING:
      if (auto* v = As<std::string>(value)) return FromText(*v);
      break;
   case Brask::KIND_BOOL:
      if (auto* v = As<bool>(value)) return PyBool_FromLong(*v);
      break;
   case Brask::KIND_INT:
      if (auto* v = As<int>(value)) return PyLong_FromLong(*v);
      break;
   case Brask::KIND_LONG:
      if (auto* v = As<long>(value)) return PyLong_FromLong(*v);
      break;
   case Brask::KIND_FLOAT:
      // Python floats are doubles, so the widened value shows its single precision: 0.1f arrives
      // as 0.10000000149011612.
      if (auto* v = As<float>(value)) return PyFloat_FromDouble(*v);
      break;
   case Brask::KIND_DATETIME:
      if (auto* v = As<Halvek::System::DateTime>(value)) return FromDateTime(*v);
      break;
   case Brask::KIND_BINARY:
      if (auto* v = As<Brask::Binary>(value)) return FromBinary(*v);
      break;
   case Brask::KIND_ENUM: {
      auto* e = static_cast<Brask::EnumType*>(type);
      std::uint32_t number = e->GetFuncs().unboxEnum(value);
      return PyUnicode_FromString(e->GetValueName(number));
   }
   default:
      break;
   }
   PyErr_Format(PyExc_TypeError, "cannot convert a value of type \"%s\" to Python", type->GetName());
   return nullptr;
}

PyObject* FromArray(const Brask::ArrayBase* array) {
   BridgeState* bridge = GetBridge();
   if (bridge == nullptr) {
      return nullptr;
   }
   Brask::Type* elementType = array->_GetType();
   Halvek::Ref<Brask::Any> names;
   const Brask::ArrayBase* items = array;
   if (elementType != nullptr && elementType->GetKind() == Brask::KIND_ENUM) {
      auto* e = static_cast<Brask::EnumType*>(elementType);
      // Enumeration elements are read as their names. `names` owns the string array that `items`
      // then points to, so it has to outlive the loop.
      e->GetFuncs().enumArrayToStrings(array, e, names);
      items = static_cast<const Brask::ArrayBase*>(names.GetPtr());
   }
   PyObject* list = PyList_New(0);
   if (list == nullptr) {
      return nullptr;
   }
   for (std::size_t i = 0; i < items->GetLength(); ++i) {
      Halvek::Ref<Brask::Any> element = items->GetAnyAt(i);
      PyObject* converted = PyObject_FromBraskAny(element.GetPtr());
      // PyList_Append takes its own reference, so `converted` is released on success and failure
      // alike; it may be null here, hence Py_XDECREF.
      if (converted == nullptr || PyList_Append(list, converted) < 0) {
         Py_XDECREF(converted);
         Py_DECREF(list);
         return nullptr;
      }
      Py_DECREF(converted);
   }
   // The element type comes from the original array, so an enumeration array keeps its
   // enumeration's name although its items are now strings.
   PyObject* typed = PyObject_CallFunction(bridge->typedArrayClass, "sO",
                                           elementType != nullptr ? elementType->GetName() : "anyType", list);
   Py_DECREF(list);
   return typed;
}

PyObject* FieldValue(Brask::DynamicData* object, Brask::DataObjectType* type, const Brask::Field& field) {
   // Array fields skip this test and are read even when unset, so that they can arrive as empty
   // typed arrays instead of None.
   if (!field.IsArray() && !type->IsFieldSet(object, field)) {
      Py_RETURN_NONE;
   }
   if (field.IsArray()) {
      Halvek::Ref<Brask::Any> v;
      type->GetField(object, field, &v);
      return PyObject_FromBraskAny(v.GetPtr());
   }
   switch (field.GetKind()) {
   case Brask::ValueKind::String: {
      std::string v;
      type->GetField(object, field, &v);
      return FromText(v);
   }
   case Brask::ValueKind::Bool: {
      if (field.IsOptional()) {
         Halvek::Optional<bool> v;
         type->GetField(object, field, &v);
         // GetValue needs no check of its own: an unset field has already returned None above.
         return PyBool_FromLong(v.GetValue());
      }
      bool v = false;
      type->GetField(object, field, &v);
      return PyBool_FromLong(v);
   }
   case Brask::ValueKind::Int: {
      int v = 0;
      type->GetField(object, field, &v);
      return PyLong_FromLong(v);
   }
   case Brask::ValueKind::Long: {
      long v = 0;
      type->GetField(object, field, &v);
      return PyLong_FromLong(v);
   }
   case Brask::ValueKind::Float: {
      float v = 0;
      type->GetField(object, field, &v);
      return PyFloat_FromDouble(v);
   }
   case Brask::ValueKind::DateTime: {
      Halvek::System::DateTime v;
      type->GetField(object, field, &v);
      return FromDateTime(v);
   }
   case Brask::ValueKind::Binary: {
      Brask::Binary v;
      type->GetField(object, field, &v);
      return FromBinary(v);
   }
   // The remaining kinds are read as a generic value and go through the full dispatch, which adds
   // a nesting level; the scalar cases above add none.
   default: {
      Halvek::Ref<Brask::Any> v;
      type->GetField(object, field, &v);
      return PyObject_FromBraskAny(v.GetPtr());
   }
   }
}

PyObject* FromDataObject(const Brask::DynamicData* constObject) {
   BridgeState* bridge = GetBridge();
   if (bridge == nullptr) {
      return nullptr;
   }
   // Reading may create an array field's empty array; the value stays the same.
   auto* object = const_cast<Brask::DynamicData*>(constObject);
   Brask::DataObjectType* type = object->_GetDataType();
   PyObject* result = PyObject_CallFunction(bridge->dataObjectClass, "s", type->GetName());
   if (result == nullptr) {
      return nullptr;
   }
   // Unset fields are stored too, as None, so every field of the type exists as an attribute.
   // PyObject_SetAttrString does not take over the reference, hence the release after each one.
   for (const Brask::Field& field : type->GetFields()) {
      PyObject* value = FieldValue(object, type, field);
      if (value == nullptr || PyObject_SetAttrString(result, field.GetName(), value) < 0) {
         Py_XDECREF(value);
         Py_DECREF(result);
         return nullptr;
      }
      Py_DECREF(value);
   }
   return result;
}

PyObject* FromMoRef(const Brask::MoRef* ref) {
   BridgeState* bridge = GetBridge();
   if (bridge == nullptr) {
      return nullptr;
   }
   const Halvek::Optional<std::string>& guid = ref->GetServerGuid();
   // The third argument is passed only when a server GUID is set, leaving its absence to the
   // class's constructor.
   if (guid.IsSet()) {
      return PyObject_CallFunction(bridge->moRefClass, "sss", ref->GetTypeName().c_str(), ref->GetId().c_str(),
                                   guid.GetValue().c_str());
   }
   return PyObject_CallFunction(bridge->moRefClass, "ss", ref->GetTypeName().c_str(), ref->GetId().c_str());
}

} // namespace

} // namespace PyNarwen

PyObject* PyObject_FromBraskAny(const Brask::Any* value) {
   using namespace PyNarwen;
   if (value == nullptr) {
      Py_RETURN_NONE;
   }
   // Bounds the recursion. A data object holding an array of strings uses three levels: the
   // object, the array, and each string in turn.
   NestingLevel level(" while converting an object-model value to Python");
   if (!level.Entered()) {
      return nullptr;
   }
   try {
      if (auto* ref = dynamic_cast<const Brask::MoRef*>(value)) {
         return FromMoRef(ref);
      }
      if (auto* array = dynamic_cast<const Brask::ArrayBase*>(value)) {
         return FromArray(array);
      }
      if (auto* data = dynamic_cast<const Brask::DynamicData*>(value)) {
         return FromDataObject(data);
      }
      // A managed object is never converted by content: Python gets its reference, or None when it
      // has none.
      if (auto* managed = dynamic_cast<const Brask::ManagedObject*>(value)) {
         if (managed->_GetRef() == nullptr) {
            Py_RETURN_NONE;
         }
         return FromMoRef(managed->_GetRef());
      }
      // Only values that are none of the classes above get here, and they are told apart by their
      // registered type's kind.
      Brask::Type* type = value->_GetType();
      if (type == nullptr) {
         PyErr_SetString(PyExc_TypeError, "cannot convert a value of an unregistered type to Python");
         return nullptr;
      }
      return FromPrimitive(value, type);
   } catch (const std::exception& e) {
      // C++ exceptions stop here and become a Python error. One already pending is kept, since it
      // describes the cause more exactly than the exception's text.
      if (!PyErr_Occurred()) {
         PyErr_Format(PyExc_TypeError, "cannot convert the value to Python: %s", e.what());
      }
      return nullptr;
   }
}
