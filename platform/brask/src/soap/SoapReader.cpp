/*
 * Turns SOAP text into object-model values. Parse checks the text and loads it into the reader's
 * own pugixml document, whose nodes are then walked recursively: ReadElement settles the type from
 * the declaration and xsi:type, ReadValue dispatches on it, and arrays and data objects handle
 * their children through Append and ReadField. The nodes refer into that document, so the reader
 * must outlive them. The element count is also kept in the reader and runs on across the reads
 * made with it. Input that is refused leaves through ThrowSoapFault.
 */
#include "SoapReader.h"

#include "SoapFault.h"
#include "SoapValueText.h"

#include "brask/Values.h"
#include "halvek/Exception.h"
#include "halvek/Optional.h"

#include <cstring>
#include <string>

namespace Brask {
namespace Soap {

namespace {

// Each level of nesting costs a few frames of the reader; this keeps any bound a caller
// asks for within the stack.
constexpr std::uint32_t kDepthCeiling = 512;

// As a fragment, so that text around the element stays visible and is refused.
constexpr unsigned kParseOptions =
   pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_fragment;

// Empty text counts as blank. The set is the four characters XML treats as white space, so a
// no-break space, for one, is text.
bool IsBlank(std::string_view text) {
   for (char c : text) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
         return false;
      }
   }
   return true;
}

// XML 1.0 carries no control character but tab, line feed and carriage return, not even as a
// character reference; the parser decodes such references, so the text is checked here.
bool HoldsControlCharacter(std::string_view text) {
   for (char c : text) {
      // Where char is signed, UTF-8 bytes from 0x80 up are negative: 0xC3 is -61 and would pass
      // for a control character without the cast.
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
         return true;
      }
   }
   return false;
}

std::string Quoted(pugi::xml_node element) { return "'" + std::string(element.name()) + "'"; }

// The xsi:type attribute: "type" under any prefix (an unprefixed "type" is a reference's).
pugi::xml_attribute TypeAttribute(pugi::xml_node element) {
   // The first match wins. With no match the result is the empty attribute, which tests false in
   // ReadElement.
   for (pugi::xml_attribute a : element.attributes()) {
      const char* name = a.name();
      const char* colon = std::strchr(name, ':');
      if (colon != nullptr && std::strcmp(colon + 1, "type") == 0) {
         return a;
      }
   }
   return pugi::xml_attribute();
}

// Declared without a body, so a type that has no specialization below fails to link instead of
// being parsed by some default.
template <typename T>
T ParseScalar(std::string_view text, pugi::xml_node element);

template <>
std::string ParseScalar<std::string>(std::string_view text, pugi::xml_node) { return std::string(text); }

// `what` must be a string literal, because it is joined to " is not " by adjacency. The parsers
// report failure by returning false, and only this wrapper turns that into a fault naming the
// element.
#define BRASK_SOAP_PARSE(T, parse, what)                                                 \
   template <>                                                                          \
   T ParseScalar<T>(std::string_view text, pugi::xml_node element) {                    \
      T value{};                                                                        \
      if (!parse(text, value)) {                                                        \
         ThrowSoapFault("text of " + Quoted(element) + " is not " what);                \
      }                                                                                 \
      return value;                                                                     \
   }
BRASK_SOAP_PARSE(bool, ParseBool, "a boolean")
BRASK_SOAP_PARSE(int, ParseInt32, "an int")
BRASK_SOAP_PARSE(long, ParseInt64, "a long")
BRASK_SOAP_PARSE(float, ParseFloat, "a float")
BRASK_SOAP_PARSE(Halvek::System::DateTime, ParseDateTime, "a dateTime")
BRASK_SOAP_PARSE(Binary, ParseBase64, "base64 binary")
#undef BRASK_SOAP_PARSE

template <typename T>
Halvek::Ref<Any> Box(T value) { return new Primitive<T>(std::move(value)); }
template <>
Halvek::Ref<Any> Box<bool>(bool value) { return Primitive<bool>::Factory::Get(value); }

// Compares the whole name, case included. `position` is written only on a match; ReadDataObject
// uses it as the index into its `seen` flags, which run parallel to `fields`.
const Field* FindFieldByName(const std::vector<Field>& fields, std::string_view name, std::size_t& position) {
   for (std::size_t i = 0; i < fields.size(); ++i) {
      if (name == fields[i].GetName()) {
         position = i;
         return &fields[i];
      }
   }
   return nullptr;
}

} // namespace

// The result points into `name` and lives no longer than it. "a:Body" gives "Body", and a name
// without a colon comes back whole. The prefix is dropped, not resolved to a namespace.
std::string_view LocalName(const char* name) {
   const char* colon = std::strchr(name, ':');
   return colon == nullptr ? std::string_view(name) : std::string_view(colon + 1);
}

pugi::xml_node SoapReader::Parse(const char* data, std::size_t size) {
   // The size bound comes first, so an oversized text is refused before its bytes are scanned or
   // parsed.
   if (size > _options.maxDocumentBytes) {
      ThrowSoapFault("document of " + std::to_string(size) + " bytes exceeds the bound of " +
                     std::to_string(_options.maxDocumentBytes));
   }
   // Blank text is no fault here: the caller gets an empty node and must test for it. A null
   // pointer counts as blank, whatever size came with it.
   if (data == nullptr || IsBlank(std::string_view(data, size))) {
      return pugi::xml_node();
   }
   // Names and values are later read as C strings, so a NUL let through here would silently cut
   // the text short.
   if (std::memchr(data, '\0', size) != nullptr) {
      ThrowSoapFault("document holds a NUL character");
   }
   // load_buffer copies the bytes, so the caller's buffer may go away afterwards. It also replaces
   // the previous tree, which makes nodes from an earlier Parse invalid.
   pugi::xml_parse_result parsed = _document.load_buffer(data, size, kParseOptions, pugi::encoding_utf8);
   if (!parsed) {
      ThrowSoapFault(std::string("document is not well-formed XML: ") + parsed.description() + " at offset " +
                     std::to_string(parsed.offset));
   }
   pugi::xml_node root;
   for (pugi::xml_node child : _document.children()) {
      if (child.type() == pugi::node_element) {
         if (root) {
            ThrowSoapFault("document has more than one top-level element");
         }
         root = child;
      } else if (child.type() == pugi::node_pcdata && !IsBlank(child.value())) {
         ThrowSoapFault("document has text outside its element");
      }
   }
   // Fragment parsing reports success even without an element. A document that holds just a
   // comment is not blank and parses well, so it is stopped here.
   if (!root) {
      ThrowSoapFault("document has no element");
   }
   return root;
}

// Must run once for each element read. The count is raised before the comparison, so with
// maxElements at 3 the third element passes and the fourth is refused.
void SoapReader::CheckDepth(std::uint32_t depth) {
   if (++_elements > _options.maxElements) {
      ThrowSoapFault("document holds more than " + std::to_string(_options.maxElements) + " elements");
   }
   // The smaller bound wins: a maxDepth of 1000 is cut to 512, so depth 512 is still read and 513
   // is refused. A maxDepth of 20 stays 20.
   std::uint32_t bound = _options.maxDepth < kDepthCeiling ? _options.maxDepth : kDepthCeiling;
   if (depth > bound) {
      ThrowSoapFault("document is nested deeper than " + std::to_string(bound) + " levels");
   }
}

std::vector<pugi::xml_node> SoapReader::ChildElements(pugi::xml_node parent) const {
   std::vector<pugi::xml_node> elements;
   for (pugi::xml_node child : parent.children()) {
      switch (child.type()) {
      case pugi::node_element: elements.push_back(child); break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
         // parse_ws_pcdata keeps the blanks between elements as text nodes, so indentation arrives
         // here and has to be let through.
         if (!IsBlank(child.value())) {
            ThrowSoapFault("element " + Quoted(parent) + " holds text among its elements");
         }
         break;
      default: break;
      }
   }
   return elements;
}

// Goes on after a match, because a second element of the same local name must be refused. Since
// the children come from ChildElements, stray text in the parent is a fault too, even when the
// wanted child is there.
pugi::xml_node SoapReader::RequiredChild(pugi::xml_node parent, std::string_view name) const {
   pugi::xml_node found;
   for (pugi::xml_node child : ChildElements(parent)) {
      if (LocalName(child.name()) == name) {
         if (found) {
            ThrowSoapFault("element " + Quoted(parent) + " holds '" + std::string(name) + "' twice");
         }
         found = child;
      }
   }
   if (!found) {
      ThrowSoapFault("element " + Quoted(parent) + " lacks '" + std::string(name) + "'");
   }
   return found;
}

// The view is short-lived: it points either into the document or into a buffer that a later call
// on the same thread may overwrite. Callers must copy or parse it before they call TextOf again.
std::string_view SoapReader::TextOf(pugi::xml_node element) const {
   pugi::xml_node first = element.first_child();
   if (!first) {
      return std::string_view();
   }
   if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
      return Checked(first.value(), element);
   }
   // Text split by CDATA arrives as several nodes: ab<![CDATA[c]]> is "ab" and "c", joined here to
   // "abc". A lone child element also takes this path, as its type fails the test above, and is
   // refused in the loop.
   thread_local std::string joined;
   joined.clear();
   for (pugi::xml_node child : element.children()) {
      switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata: joined += child.value(); break;
      case pugi::node_element: ThrowSoapFault("element " + Quoted(element) + " holds an element inside its text");
      default: break;
      }
   }
   return Checked(joined, element);
}

// Hands back the same view, so the result lives as long as the text passed in.
std::string_view SoapReader::Checked(std::string_view text, pugi::xml_node element) const {
   if (HoldsControlCharacter(text)) {
      ThrowSoapFault("text of " + Quoted(element) + " holds a character that XML cannot carry");
   }
   return text;
}

std::string SoapReader::AttributeText(pugi::xml_node element, const char* name) const {
   return std::string(Checked(element.attribute(name).value(), element));
}

Halvek::Ref<Any> SoapReader::ReadTypedElement(pugi::xml_node element, std::uint32_t depth) {
   return ReadElement(element, WireType(), depth);
}

Halvek::Ref<Any> SoapReader::ReadSlot(const TypeInfo* record, std::uint32_t flags,
                                      const std::vector<pugi::xml_node>& elements, std::uint32_t depth) {
   WireType declared = WireTypeOfRecord(record, false);
   if ((flags & FLAG_ARRAY) == 0) {
      if (elements.empty()) {
         return Halvek::Ref<Any>();
      }
      if (elements.size() > 1) {
         ThrowSoapFault("value " + Quoted(elements[1]) + " given more than once");
      }
      return ReadElement(elements[0], declared, depth);
   }
   // Created even when `elements` is empty, so an absent array slot reads as an empty array, while
   // an absent single value reads as null.
   Halvek::Ref<ArrayBase> array = CreateArray(declared);
   for (pugi::xml_node element : elements) {
      // The elements are the items themselves, with no wrapper around them, so they stay at
      // `depth`. ReadValue, which does have a wrapper element, passes depth + 1.
      Append(array.GetPtr(), declared, element, depth);
   }
   return array;
}

// Counts the element, then settles its type. Without xsi:type the declared type holds; with it,
// the named type must fit the declared one. An untyped slot takes any type that resolves, arrays
// included.
Halvek::Ref<Any> SoapReader::ReadElement(pugi::xml_node element, const WireType& declared, std::uint32_t depth) {
   CheckDepth(depth);
   pugi::xml_attribute typeAttribute = TypeAttribute(element);
   if (!typeAttribute) {
      if (declared.kind == WireKind::Any) {
         ThrowSoapFault("element " + Quoted(element) + " does not name its type");
      }
      return ReadValue(element, declared, depth);
   }
   WireType actual;
   if (!ResolveXsiType(typeAttribute.value(), actual)) {
      ThrowSoapFault("element " + Quoted(element) + " names the unknown type '" + typeAttribute.value() + "'");
   }
   bool fits = declared.kind == WireKind::Any;
   // A data object may be replaced by a subtype, but not by an array. The casts rest on the kind:
   // DataObject means that `type` points to a DataObjectType.
   if (!fits && declared.kind == WireKind::DataObject) {
      fits = actual.kind == WireKind::DataObject && !actual.isArray &&
             static_cast<const DataObjectType*>(actual.type)->IsSubtypeOf(
                static_cast<const DataObjectType*>(declared.type));
   } else if (!fits) {
      // Other kinds must match exactly, with no widening: a long in an int slot is refused.
      // Comparing `type` as well keeps two different enums apart.
      fits = actual.kind == declared.kind && actual.type == declared.type && !actual.isArray;
   }
   if (!fits) {
      ThrowSoapFault("element " + Quoted(element) + " holds a '" + typeAttribute.value() +
                     "' where another type belongs");
   }
   // Passes the actual type, not the declared one, so that a subtype's own fields are known when
   // its children are read.
   return ReadValue(element, actual, depth);
}

Halvek::Ref<Any> SoapReader::ReadValue(pugi::xml_node element, const WireType& type, std::uint32_t depth) {
   if (type.isArray) {
      WireType item = type;
      // Cleared because ReadElement hands this type on for items without xsi:type; left set, each
      // such item would be read as an array in turn.
      item.isArray = false;
      Halvek::Ref<ArrayBase> array = CreateArray(item);
      for (pugi::xml_node child : ChildElements(element)) {
         // The names of the children are not looked at; their order gives the order of the items.
         // For an array element at depth 2 the items are at depth 3.
         Append(array.GetPtr(), item, child, depth + 1);
      }
      return array;
   }
   switch (type.kind) {
   case WireKind::DataObject:
      return ReadDataObject(element, static_cast<const DataObjectType*>(type.type), depth);
   case WireKind::MoRef: return ReadMoRef(element);
   case WireKind::Enum: {
      const EnumType* enumType = static_cast<const EnumType*>(type.type);
      std::uint32_t number = 0;
      if (!enumType->FindValue(std::string(TextOf(element)), number)) {
         ThrowSoapFault("text of " + Quoted(element) + " is no value of '" + enumType->GetName() + "'");
      }
      // The enum's C++ type is known only through its EnumType, so boxing goes through the
      // function table instead of Box.
      return Halvek::Ref<Any>(enumType->GetFuncs().boxEnum(number));
   }
   case WireKind::String: return Box(ParseScalar<std::string>(TextOf(element), element));
   case WireKind::Bool: return Box(ParseScalar<bool>(TextOf(element), element));
   case WireKind::Int: return Box(ParseScalar<int>(TextOf(element), element));
   case WireKind::Long: return Box(ParseScalar<long>(TextOf(element), element));
   case WireKind::Float: return Box(ParseScalar<float>(TextOf(element), element));
   case WireKind::DateTime: return Box(ParseScalar<Halvek::System::DateTime>(TextOf(element), element));
   case WireKind::Binary: return Box(ParseScalar<Binary>(TextOf(element), element));
   // ReadElement has already refused an untyped slot without xsi:type, so this is left for an
   // xsi:type that itself resolves to the Any kind.
   case WireKind::Any: break;
   }
   ThrowSoapFault("element " + Quoted(element) + " does not name its type");
}

// Elements are matched to fields by local name, in whatever order they come. A field without an
// element keeps what CreateInstance gave it, and an element without a field is a fault.
Halvek::Ref<Any> SoapReader::ReadDataObject(pugi::xml_node element, const DataObjectType* type, std::uint32_t depth) {
   Halvek::Ref<DynamicData> object = type->CreateInstance();
   if (!object) {
      ThrowSoapFault(std::string("type '") + type->GetName() + "' cannot be created");
   }
   const std::vector<Field>& fields = type->GetFields();
   std::vector<bool> seen(fields.size());
   for (pugi::xml_node child : ChildElements(element)) {
      std::size_t position = 0;
      const Field* field = FindFieldByName(fields, LocalName(child.name()), position);
      if (field == nullptr) {
         ThrowSoapFault(std::string("type '") + type->GetName() + "' has no field " + Quoted(child));
      }
      // Array fields are exempt because each repetition is one more item: three elements of one
      // name make three appends, while a second element for a single field is refused.
      if (!field->IsArray()) {
         if (seen[position]) {
            ThrowSoapFault("field " + Quoted(child) + " given more than once");
         }
         seen[position] = true;
      }
      ReadField(object.GetPtr(), type, *field, child, depth + 1);
   }
   return object;
}

void SoapReader::ReadField(DynamicData* object, const DataObjectType* type, const Field& field,
                           pugi::xml_node element, std::uint32_t depth) {
   const TypeInfo* record = field.record->type;
   if (field.IsArray()) {
      Halvek::Ref<Any> holder;
      // The item is appended to the array that GetField hands out, and nothing is stored back with
      // SetField, so this relies on `holder` being the object's own array.
      type->GetField(object, field, &holder);
      ArrayBase* array = dynamic_cast<ArrayBase*>(holder.GetPtr());
      if (array == nullptr) {
         ThrowSoapFault("field " + Quoted(element) + " holds no array");
      }
      Append(array, WireTypeOfRecord(record, false), element, depth);
      return;
   }
   WireKind kind = WireKindOfRecord(record);
   // Value kinds are parsed straight into a C++ value of the declared type, without boxing. They
   // bypass ReadElement and therefore its xsi:type handling and its count.
   bool valueKind = kind != WireKind::DataObject && kind != WireKind::MoRef && kind != WireKind::Any &&
                    kind != WireKind::Enum;
   if (valueKind) {
      CheckDepth(depth);  // the others count in ReadElement
   }
   switch (kind) {
   case WireKind::String: {
      std::string value(TextOf(element));
      type->SetField(object, field, &value);
      return;
   }
   case WireKind::Bool: {
      bool value = ParseScalar<bool>(TextOf(element), element);
      // SetField receives only an address, so what it points to must match the field's storage: a
      // Halvek::Optional<bool> for an optional boolean, a bare bool otherwise.
      if (field.IsOptional()) {
         Halvek::Optional<bool> optional(value);
         type->SetField(object, field, &optional);
      } else {
         type->SetField(object, field, &value);
      }
      return;
   }
#define BRASK_SOAP_FIELD(kind, T)                                  \
   case WireKind::kind: {                                          \
      T value = ParseScalar<T>(TextOf(element), element);          \
      type->SetField(object, field, &value);                       \
      return;                                                      \
   }
      BRASK_SOAP_FIELD(Int, int)
      BRASK_SOAP_FIELD(Long, long)
      BRASK_SOAP_FIELD(Float, float)
      BRASK_SOAP_FIELD(DateTime, Halvek::System::DateTime)
      BRASK_SOAP_FIELD(Binary, Binary)
#undef BRASK_SOAP_FIELD
   default: break;
   }
   // Left for data objects, references, enums and untyped fields, which are set through a
   // reference to the boxed value.
   Halvek::Ref<Any> value = ReadElement(element, WireTypeOfRecord(record, false), depth);
   type->SetField(object, field, &value);
}

// `element` describes one item, not the array. The concrete class matters later, since Append
// looks for Array<std::string> by a cast.
Halvek::Ref<ArrayBase> SoapReader::CreateArray(const WireType& element) const {
   switch (element.kind) {
   case WireKind::String: return new Array<std::string>();
   case WireKind::Bool: return new Array<bool>();
   case WireKind::Int: return new Array<int>();
   case WireKind::Long: return new Array<long>();
   case WireKind::Float: return new Array<float>();
   case WireKind::DateTime: return new Array<Halvek::System::DateTime>();
   case WireKind::Binary: return new Array<Binary>();
   case WireKind::MoRef: return new DataArray<MoRef>();
   case WireKind::DataObject: return static_cast<const DataObjectType*>(element.type)->CreateArray();
   case WireKind::Enum: {
      Any* created = static_cast<const EnumType*>(element.type)->GetFuncs().createEnumArray();
      // Takes hold of the new object before the cast, so that it is released if it turns out to be
      // no ArrayBase. On success the returned reference is made before this one lets go.
      Halvek::Ref<Any> owner(created);
      ArrayBase* array = dynamic_cast<ArrayBase*>(created);
      if (array != nullptr) {
         return array;
      }
      break;
   }
   case WireKind::Any: break;
   }
   ThrowSoapFault("arrays of untyped values cannot be read");
}

void SoapReader::Append(ArrayBase* array, const WireType& element, pugi::xml_node node, std::uint32_t depth) {
   // Strings skip the boxing that AppendAny needs. This path does not pass through ReadElement, so
   // it has to call CheckDepth itself. An array of another class falls through to the general
   // path.
   if (element.kind == WireKind::String) {
      if (Array<std::string>* strings = dynamic_cast<Array<std::string>*>(array)) {
         CheckDepth(depth);
         strings->Append(std::string(TextOf(node)));
         return;
      }
   }
   Halvek::Ref<Any> value = ReadElement(node, element, depth);
   array->AppendAny(value.GetPtr());
}

// The unprefixed type attribute names the referenced object's type and the element's text is its
// id: type="Folder" around "group-1" gives MoRef("Folder", "group-1"). A missing or empty type is
// refused.
Halvek::Ref<Any> SoapReader::ReadMoRef(pugi::xml_node element) const {
   pugi::xml_attribute type = element.attribute("type");
   if (!type || *type.value() == '\0') {
      ThrowSoapFault("reference " + Quoted(element) + " lacks its type");
   }
   Halvek::Ref<MoRef> ref = new MoRef(AttributeText(element, "type"), std::string(TextOf(element)));
   // Tested for presence, not content: an empty serverGuid is still set, while an absent one
   // leaves the reference as constructed.
   if (element.attribute("serverGuid")) {
      ref->SetServerGuid(AttributeText(element, "serverGuid"));
   }
   return ref;
}

} // namespace Soap
} // namespace Brask
