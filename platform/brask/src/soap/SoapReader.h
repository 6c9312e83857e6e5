#pragma once

// Reads SOAP text back into object-model values, reflectively over the registered types.
// Every refusal is a Brask::Fault::InvalidArgument; nothing in a document can crash it.
#include "SoapWireType.h"

#include "brask/Soap.h"

#include <pugixml.hpp>

#include <cstddef>
#include <string_view>
#include <vector>

namespace Brask {
namespace Soap {

// The part of a name after its prefix.
std::string_view LocalName(const char* name);

class SoapReader {
public:
   explicit SoapReader(const DeserializationOptions& options) : _options(options) {}

   // Parses the text; the document element, or an empty node for a text of blanks only.
   pugi::xml_node Parse(const char* data, std::size_t size);

   // A value that names its type in xsi:type (the whole-object form, untyped slots).
   Halvek::Ref<Any> ReadTypedElement(pugi::xml_node element, std::uint32_t depth);
   // The value of a slot of a declared type: for an array every one of `elements`, else the only one.
   Halvek::Ref<Any> ReadSlot(const TypeInfo* record, std::uint32_t flags, const std::vector<pugi::xml_node>& elements,
                             std::uint32_t depth);

   // Child elements of `parent`; text other than blanks between them is refused.
   std::vector<pugi::xml_node> ChildElements(pugi::xml_node parent) const;
   // The only child element named `name`, or a fault.
   pugi::xml_node RequiredChild(pugi::xml_node parent, std::string_view name) const;
   // The element's text; a child element inside it is refused.
   std::string_view TextOf(pugi::xml_node element) const;
   // An attribute's text (empty when absent), checked as TextOf checks.
   std::string AttributeText(pugi::xml_node element, const char* name) const;

private:
   std::string_view Checked(std::string_view text, pugi::xml_node element) const;
   Halvek::Ref<Any> ReadElement(pugi::xml_node element, const WireType& declared, std::uint32_t depth);
   Halvek::Ref<Any> ReadValue(pugi::xml_node element, const WireType& type, std::uint32_t depth);
   Halvek::Ref<Any> ReadDataObject(pugi::xml_node element, const DataObjectType* type, std::uint32_t depth);
   void ReadField(DynamicData* object, const DataObjectType* type, const Field& field, pugi::xml_node element,
                  std::uint32_t depth);
   Halvek::Ref<ArrayBase> CreateArray(const WireType& element) const;
   void Append(ArrayBase* array, const WireType& element, pugi::xml_node node, std::uint32_t depth);
   Halvek::Ref<Any> ReadMoRef(pugi::xml_node element) const;
   // Counts one more element read and checks its depth against the bounds.
   void CheckDepth(std::uint32_t depth);

   DeserializationOptions _options;
   std::size_t _elements = 0;
   pugi::xml_document _document;
};

} // namespace Soap
} // namespace Brask
