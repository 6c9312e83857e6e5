/*
 * Turns an XML document into an object whose type is taken from its root element, and optionally
 * insists on an expected type. Both overloads end in the same routine, which parses, reads the
 * root and checks the result inside RefusingBadValues.
 */
#include "brask/Soap.h"

#include "SoapFault.h"
#include "SoapReader.h"

namespace Brask {

const DeserializationOptions gDefaultDeserializationOptions = {16u * 1024u * 1024u, 64u, 1000000u};

namespace {

bool IsOfType(const Any* value, const Type* expected) {
   // A data object may be of a subtype of the expected type, while other values must match the
   // type exactly.
   if (const DynamicData* data = dynamic_cast<const DynamicData*>(value)) {
      return expected->IsDataObject() &&
             data->_GetDataType()->IsSubtypeOf(static_cast<const DataObjectType*>(expected));
   }
   return value->_GetType() == expected;
}

} // namespace

Halvek::Ref<Any> DeserializeSoapToObject(const char* data, std::size_t size, const DeserializationOptions& options,
                                         const char* version, const Type* expectedType) {
   (void)version;  // every version's fields are read; the writer decides what a version holds
   return Soap::RefusingBadValues([&]() -> Halvek::Ref<Any> {
      Soap::SoapReader reader(options);
      pugi::xml_node root = reader.Parse(data, size);
      // A document without a root gives a null reference, even when a type was expected.
      if (!root) {
         return Halvek::Ref<Any>();
      }
      Halvek::Ref<Any> value = reader.ReadTypedElement(root, 0);
      if (expectedType != nullptr && !IsOfType(value.GetPtr(), expectedType)) {
         Soap::ThrowSoapFault(std::string("document holds no '") + expectedType->GetName() + "'");
      }
      return value;
   });
}

Halvek::Ref<Any> DeserializeSoapToObject(const std::string& text, const DeserializationOptions& options,
                                         const char* version, const Type* expectedType) {
   return DeserializeSoapToObject(text.data(), text.size(), options, version, expectedType);
}

} // namespace Brask
