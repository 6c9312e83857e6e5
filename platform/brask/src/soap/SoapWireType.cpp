/*
 * Works out the WireType of a descriptor record, a value or an array, and translates it to and
 * from the names used in xsi:type. A table serves the primitives and references; data objects and
 * enumerations go through the type registry and carry their registered Type. Writing goes from
 * value to WireType to name, while ResolveXsiType takes the opposite way. Types that have no wire
 * form end in a fault when written and in false when read.
 */
#include "SoapWireType.h"

#include "SoapFault.h"

#include <typeinfo>

namespace Brask {
namespace Soap {

namespace {

struct PrimitiveName {
   WireKind kind;
   const char* local;
   const char* arrayName;
};
// The array names are listed in full because they differ in case from the local names: "dateTime"
// becomes "ArrayOfDateTime".
constexpr PrimitiveName kPrimitives[] = {
   {WireKind::String, "string", "ArrayOfString"},
   {WireKind::Bool, "boolean", "ArrayOfBoolean"},
   {WireKind::Int, "int", "ArrayOfInt"},
   {WireKind::Long, "long", "ArrayOfLong"},
   {WireKind::Float, "float", "ArrayOfFloat"},
   {WireKind::DateTime, "dateTime", "ArrayOfDateTime"},
   {WireKind::Binary, "base64Binary", "ArrayOfBase64Binary"},
   {WireKind::MoRef, "ManagedObjectReference", "ArrayOfManagedObjectReference"},
};
constexpr std::string_view kArrayOf = "ArrayOf";

const PrimitiveName* FindPrimitive(WireKind kind) {
   for (const PrimitiveName& p : kPrimitives) {
      if (p.kind == kind) {
         return &p;
      }
   }
   return nullptr;
}

// References share the table but are not XML Schema types, so they must not get the "xsd:" prefix.
bool IsXsdKind(WireKind kind) { return kind != WireKind::MoRef && FindPrimitive(kind) != nullptr; }

WireKind WireKindOfTypeKind(std::uint32_t kind) {
   switch (kind) {
   case KIND_STRING: return WireKind::String;
   case KIND_BOOL: return WireKind::Bool;
   case KIND_INT: return WireKind::Int;
   case KIND_LONG: return WireKind::Long;
   case KIND_FLOAT: return WireKind::Float;
   case KIND_DATETIME: return WireKind::DateTime;
   case KIND_BINARY: return WireKind::Binary;
   case KIND_ENUM: return WireKind::Enum;
   case KIND_DATA_OBJECT:
   // Faults are written like other data objects.
   case KIND_FAULT: return WireKind::DataObject;
   case KIND_MANAGED_OBJECT: return WireKind::MoRef;
   // Any kind not listed counts as untyped, which makes a writer look at the value itself.
   default: return WireKind::Any;
   }
}

template <typename T>
bool Holds(const std::type_info& element) { return element == typeid(T); }

} // namespace

WireKind WireKindOfRecord(const TypeInfo* record) {
   return record == nullptr ? WireKind::Any : WireKindOfTypeKind(record->kind);
}

WireType WireTypeOfRecord(const TypeInfo* record, bool isArray) {
   WireType out;
   out.kind = WireKindOfRecord(record);
   out.isArray = isArray;
   // Only these two kinds need their registered type later, for WSDL names and enumeration names,
   // so the others skip the lookup and cannot fail here.
   if (out.kind == WireKind::DataObject || out.kind == WireKind::Enum) {
      out.type = FindTypeByInfo(record);
      if (out.type == nullptr) {
         ThrowSoapFault(std::string("type '") + record->name + "' is not registered");
      }
   }
   return out;
}

// Judges by the C++ element class first, which settles scalars and references without the
// registry. For the rest, the type the array reports is taken as the type of its elements and must
// be a data object or an enumeration.
WireType ElementWireType(const ArrayBase* array) {
   const std::type_info& element = array->GetElementClass();
   WireType out;
   out.isArray = true;
   if (Holds<std::string>(element)) {
      out.kind = WireKind::String;
   } else if (Holds<bool>(element)) {
      out.kind = WireKind::Bool;
   } else if (Holds<int>(element)) {
      out.kind = WireKind::Int;
   } else if (Holds<long>(element)) {
      out.kind = WireKind::Long;
   } else if (Holds<float>(element)) {
      out.kind = WireKind::Float;
   } else if (Holds<Halvek::System::DateTime>(element)) {
      out.kind = WireKind::DateTime;
   } else if (Holds<Binary>(element)) {
      out.kind = WireKind::Binary;
   } else if (Holds<MoRef>(element)) {
      out.kind = WireKind::MoRef;
   } else {
      const Type* type = array->_GetType();
      if (type == nullptr) {
         ThrowSoapFault("array of an unregistered type");
      }
      out.kind = WireKindOfTypeKind(type->GetKind());
      if (out.kind != WireKind::DataObject && out.kind != WireKind::Enum) {
         ThrowSoapFault(std::string("array of '") + type->GetName() + "' cannot be written");
      }
      out.type = type;
   }
   return out;
}

// Expects a value that is not null. Arrays are tested first, because an array reports its element
// type through _GetType() and would otherwise pass for a single value.
WireType WireTypeOfValue(const Any* value) {
   if (const ArrayBase* array = dynamic_cast<const ArrayBase*>(value)) {
      return ElementWireType(array);
   }
   WireType out;
   if (dynamic_cast<const MoRef*>(value) != nullptr) {
      out.kind = WireKind::MoRef;
      return out;
   }
   if (const DynamicData* data = dynamic_cast<const DynamicData*>(value)) {
      out.kind = WireKind::DataObject;
      out.type = data->_GetDataType();
      return out;
   }
   const Type* type = value->_GetType();
   if (type == nullptr) {
      ThrowSoapFault("value of an unregistered type");
   }
   out.kind = WireKindOfTypeKind(type->GetKind());
   // Data objects and references have returned above, so a value that still reports such a kind
   // does not have the matching C++ class and cannot be written.
   if (out.kind == WireKind::Any || out.kind == WireKind::DataObject || out.kind == WireKind::MoRef) {
      ThrowSoapFault(std::string("value of type '") + type->GetName() + "' cannot be written");
   }
   if (out.kind == WireKind::Enum) {
      out.type = type;
   }
   return out;
}

// For example, an int gives "xsd:int", an int array "ArrayOfInt" and a reference
// "ManagedObjectReference". For kinds outside the table, type.type must be set, as its WSDL name
// is used.
std::string XsiTypeName(const WireType& type) {
   if (const PrimitiveName* p = FindPrimitive(type.kind)) {
      if (type.isArray) {
         return p->arrayName;
      }
      return IsXsdKind(type.kind) ? std::string("xsd:") + p->local : std::string(p->local);
   }
   std::string name = type.isArray ? std::string(kArrayOf) : std::string();
   name += type.type->GetWsdlName();
   return name;
}

// Ignores isArray and gives the bare name, such as "int". As in XsiTypeName, kinds outside the
// table need type.type.
std::string ElementName(const WireType& elementType) {
   if (const PrimitiveName* p = FindPrimitive(elementType.kind)) {
      return p->local;
   }
   return elementType.type->GetWsdlName();
}

bool ResolveXsiType(std::string_view name, WireType& out) {
   std::size_t colon = name.find(':');
   // The prefix is dropped without checking which namespace it stands for, so "xsd:int" and "int"
   // read the same.
   if (colon != std::string_view::npos) {
      name.remove_prefix(colon + 1);
   }
   WireType result;
   // The name must be longer than "ArrayOf", so that something is left to look up as the element
   // type.
   if (name.size() > kArrayOf.size() && name.substr(0, kArrayOf.size()) == kArrayOf) {
      result.isArray = true;
      name.remove_prefix(kArrayOf.size());
   }
   for (const PrimitiveName& p : kPrimitives) {
      // Array names are compared without their "ArrayOf" part: "ArrayOfInt" leaves "Int", which
      // matches the array name, while a plain "Int" does not match the local name "int".
      std::string_view candidate = result.isArray ? std::string_view(p.arrayName).substr(kArrayOf.size())
                                                  : std::string_view(p.local);
      if (name == candidate) {
         result.kind = p.kind;
         out = result;
         return true;
      }
   }
   const Type* type = FindTypeByWsdlName(std::string(name));
   if (type == nullptr) {
      return false;
   }
   result.kind = WireKindOfTypeKind(type->GetKind());
   // Other registered kinds have no form under their own WSDL name, so they count as unresolved,
   // and out stays untouched.
   if (result.kind != WireKind::DataObject && result.kind != WireKind::Enum) {
      return false;
   }
   result.type = type;
   out = result;
   return true;
}

} // namespace Soap
} // namespace Brask
