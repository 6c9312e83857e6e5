#pragma once

// What a slot or a value is on the wire, and the names its type goes by in xsi:type.
#include "brask/Type.h"
#include "brask/TypeInfo.h"
#include "brask/Values.h"

#include <string>
#include <string_view>

namespace Brask {
namespace Soap {

enum class WireKind { String, Bool, Int, Long, Float, DateTime, Binary, Any, DataObject, Enum, MoRef };

struct WireType {
   WireKind kind = WireKind::Any;
   // The registered type of a data object or enumeration; null otherwise.
   const Type* type = nullptr;
   bool isArray = false;
};

// The kind of a descriptor record; null (no type) counts as any.
WireKind WireKindOfRecord(const TypeInfo* record);
// Looks up the registered type for data objects and enumerations; an unregistered one is a fault.
WireType WireTypeOfRecord(const TypeInfo* record, bool isArray);
// The wire type of a value that travels in an untyped slot.
WireType WireTypeOfValue(const Any* value);
// The wire type of an array's elements.
WireType ElementWireType(const ArrayBase* array);

// "xsd:string", "QuarnHostWipeDiskStatus", "ArrayOfString", "ManagedObjectReference" ...
std::string XsiTypeName(const WireType& type);
// The element name of one element of an array written in an untyped slot ("string", the WSDL name).
std::string ElementName(const WireType& elementType);
// Reads an xsi:type value (any prefix); false when it names nothing registered.
bool ResolveXsiType(std::string_view name, WireType& out);

} // namespace Soap
} // namespace Brask
