/*
 * Writes Brask values as XML elements. The public SoapSerializationVisitor hands each call to
 * Impl, which turns a value or field into a WireType and picks a writer by its kind. Each element
 * follows one order: Open starts the tag, attributes come next, and a content method then closes
 * the start tag, writes the content and ends the element. Data objects and arrays recurse through
 * the same methods. Text gathers in the XmlTextWriter buffer, so Flush has to be the last call.
 * Values that do not fit their declared type end the run with a SOAP fault.
 */
#include "brask/Soap.h"

#include "SoapFault.h"
#include "SoapValueText.h"
#include "SoapVersionFilter.h"
#include "SoapWireType.h"
#include "XmlTextWriter.h"

#include "brask/Values.h"
#include "halvek/Optional.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Brask {

namespace {

constexpr const char* kObjectElement = "object";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

using Soap::WireKind;
using Soap::WireType;

// Reads the content of a Primitive<T> box. The dynamic_cast yields null both for a null value and
// for a box of another type, so both end in the same fault, which names the element.
template <typename T>
const T& Unbox(const Any* value, const char* name) {
   const Primitive<T>* boxed = dynamic_cast<const Primitive<T>*>(value);
   if (boxed == nullptr) {
      Soap::ThrowSoapFault(std::string("value of '") + name + "' does not match its type");
   }
   return boxed->GetValue();
}

} // namespace

class SoapSerializationVisitor::Impl {
public:
   // The version and nameSpace pointers are kept, not copied, so both texts must outlive the
   // visitor.
   Impl(Halvek::Writer* writer, const char* version, const char* nameSpace, const char* nameSpacePrefix, int options)
      : _out(writer), _versions(version), _version(version), _nameSpace(nameSpace),
        _declarePending(true), _fragment((options & kFragment) != 0) {
      // A prefix counts only together with a namespace, since Open would otherwise never declare
      // it. A namespace without a prefix becomes the default namespace.
      if (nameSpace != nullptr && nameSpacePrefix != nullptr) {
         _prefix = nameSpacePrefix;
         _out.SetPrefix(_prefix);
      }
   }

   // Writes one root element that names its type in xsi:type, whatever that type is. A null value
   // writes nothing and leaves the namespace declarations pending for the next element.
   void VisitObject(const Any* value) {
      if (value == nullptr) {
         return;
      }
      WireType type = Soap::WireTypeOfValue(value);
      Open(kObjectElement);
      _out.Attribute("xsi:type", Soap::XsiTypeName(type));
      // Attributes must go out before Content, which closes the start tag.
      if (_version != nullptr) {
         _out.Attribute("version", _version);
      }
      Content(kObjectElement, type, value);
   }

   // Writes a field on its own, outside any data object. An array becomes one element per item,
   // each under the field's name, with no element around them, so an empty array writes nothing.
   void VisitField(const DataField& field, const Any* value) {
      if (value == nullptr || !_versions.Includes(field.GetVersion())) {
         return;
      }
      bool isArray = (field.GetFlags() & FLAG_ARRAY) != 0;
      // The flag for arrays is handled here, so the wire type describes a single item and is
      // looked up with isArray false.
      WireType declared = Soap::WireTypeOfRecord(field.GetType(), false);
      if (!isArray) {
         Element(field.GetName(), declared, value);
         return;
      }
      const ArrayBase* array = dynamic_cast<const ArrayBase*>(value);
      if (array == nullptr) {
         Soap::ThrowSoapFault(std::string("value of '") + field.GetName() + "' is not an array");
      }
      ArrayElements(field.GetName(), declared, array);
   }

   void Flush() { _out.Flush(); }

private:
   // Starts an element; the first one of the visitor carries the namespace declarations.
   void Open(std::string_view name) {
      _out.OpenStart(name);
      if (!_declarePending) {
         return;
      }
      _declarePending = false;
      // A fragment leaves out the xsi and xsd declarations although its elements may still use
      // those prefixes, so the text around it has to declare them.
      if (!_fragment) {
         _out.Attribute("xmlns:xsi", kXsiNamespace);
         _out.Attribute("xmlns:xsd", kXsdNamespace);
      }
      // This declaration is written for fragments too. With the prefix "a" the attribute is
      // xmlns:a, with no prefix it is plain xmlns.
      if (_nameSpace != nullptr) {
         _out.Attribute(_prefix.empty() ? std::string("xmlns") : "xmlns:" + _prefix, _nameSpace);
      }
   }

   // One element for a value in a slot of the declared type: the value's own type is named
   // when the slot does not fix it (untyped slots, subclasses).
   void Element(const char* name, const WireType& declared, const Any* value) {
      // An untyped slot says nothing about its content, so the type comes from the value itself
      // and is always named. Arrays are possible here, and Content nests their items inside this
      // one element.
      if (declared.kind == WireKind::Any) {
         WireType actual = Soap::WireTypeOfValue(value);
         Open(name);
         _out.Attribute("xsi:type", Soap::XsiTypeName(actual));
         Content(name, actual, value);
         return;
      }
      if (declared.kind == WireKind::DataObject) {
         const DynamicData* data = dynamic_cast<const DynamicData*>(value);
         if (data == nullptr) {
            Soap::ThrowSoapFault(std::string("value of '") + name + "' is not a data object");
         }
         Open(name);
         // The types are compared by pointer. If the slot is declared as type A and holds an A, no
         // attribute is written; if it holds a subclass B, xsi:type carries the WSDL name of B so
         // that a reader can tell.
         const DataObjectType* actual = data->_GetDataType();
         if (actual != declared.type) {
            _out.Attribute("xsi:type", actual->GetWsdlName());
         }
         DataObjectContent(name, data);
         return;
      }
      Open(name);
      Content(name, declared, value);
   }

   // The attributes that follow the type, the content and the end of an open element.
   void Content(const char* name, const WireType& type, const Any* value) {
      // Only WireTypeOfValue sets isArray for the types that come here, after its own cast to
      // ArrayBase succeeded, so this cast finds an array. A string array in an untyped slot
      // "value" becomes <value xsi:type="ArrayOfString"><string>a</string></value>.
      if (type.isArray) {
         const ArrayBase* array = dynamic_cast<const ArrayBase*>(value);
         _out.CloseStart();
         WireType element = type;
         element.isArray = false;
         // The temporary string from ElementName lives until the end of this full statement, so
         // its c_str() stays valid during the whole ArrayElements call.
         ArrayElements(Soap::ElementName(element).c_str(), element, array);
         _out.End(name);
         return;
      }
      switch (type.kind) {
      // The static_cast holds because a DataObject kind reaches this switch only from
      // WireTypeOfValue, which has already found a DynamicData. Element deals with declared data
      // objects before it calls Content.
      case WireKind::DataObject: DataObjectContent(name, static_cast<const DynamicData*>(value)); return;
      // A value that is not a MoRef gives null here, and MoRefContent turns that into a fault.
      case WireKind::MoRef: MoRefContent(name, dynamic_cast<const MoRef*>(value)); return;
      case WireKind::Enum: {
         const EnumType* enumType = static_cast<const EnumType*>(type.type);
         // The box of an enumeration is specific to its type, so the type's own function takes out
         // the 32-bit number, which is then written by name.
         std::uint32_t number = enumType->GetFuncs().unboxEnum(value);
         Text(name, enumType->GetValueName(number));
         return;
      }
      case WireKind::String: Text(name, Unbox<std::string>(value, name)); return;
      case WireKind::Bool: Raw(name, Soap::BoolText(Unbox<bool>(value, name))); return;
      case WireKind::Int: Number(name, Unbox<int>(value, name)); return;
      case WireKind::Long: Number(name, Unbox<long>(value, name)); return;
      case WireKind::Float: Float(name, Unbox<float>(value, name)); return;
      case WireKind::DateTime: DateTime(name, Unbox<Halvek::System::DateTime>(value, name)); return;
      case WireKind::Binary: Base64(name, Unbox<Binary>(value, name)); return;
      case WireKind::Any: break;
      }
      // Reached only for kind Any. The callers resolve untyped slots to an actual type first, so
      // this is a backstop.
      Soap::ThrowSoapFault(std::string("value of '") + name + "' has no type");
   }

   // Elements of an array, each under `name`, scalars without boxing.
   void ArrayElements(const char* name, const WireType& element, const ArrayBase* array) {
      // Picks a writer by the element kind. The scalar writers take const T& so that their
      // addresses fit the member pointer of ScalarArray; StringElement, BoolElement, IntElement
      // and LongElement exist to give that signature.
      switch (element.kind) {
      case WireKind::String: ScalarArray<std::string>(name, array, &Impl::StringElement); return;
      case WireKind::Bool: ScalarArray<bool>(name, array, &Impl::BoolElement); return;
      case WireKind::Int: ScalarArray<int>(name, array, &Impl::IntElement); return;
      case WireKind::Long: ScalarArray<long>(name, array, &Impl::LongElement); return;
      case WireKind::Float: ScalarArray<float>(name, array, &Impl::Float); return;
      case WireKind::DateTime: ScalarArray<Halvek::System::DateTime>(name, array, &Impl::DateTime); return;
      case WireKind::Binary: ScalarArray<Binary>(name, array, &Impl::Base64); return;
      case WireKind::Enum: {
         // The type converts the whole array to names in one call. The Ref keeps the resulting
         // string array alive while ScalarArray walks it.
         Halvek::Ref<Any> names;
         static_cast<const EnumType*>(element.type)->GetFuncs().enumArrayToStrings(
            array, static_cast<const EnumType*>(element.type), names);
         ScalarArray<std::string>(name, static_cast<const ArrayBase*>(names.GetPtr()), &Impl::StringElement);
         return;
      }
      // Data objects, references and untyped items go one by one through Element, because each
      // item may need its own xsi:type.
      default: break;
      }
      for (std::size_t i = 0, n = array->GetLength(); i < n; ++i) {
         Halvek::Ref<Any> item = array->GetAnyAt(i);
         // An item cannot simply be skipped, as that would shift the positions of those after it,
         // so a null one is a fault.
         if (!item) {
            Soap::ThrowSoapFault(std::string("array '") + name + "' holds a null element");
         }
         Element(name, element, item.GetPtr());
      }
   }

   template <typename T>
   void ScalarArray(const char* name, const ArrayBase* array, void (Impl::*write)(const char*, const T&)) {
      // The cast checks the array's real element type against the declared one before any item is
      // written; a null array fails the same check.
      const Array<T>* values = dynamic_cast<const Array<T>*>(array);
      if (values == nullptr) {
         Soap::ThrowSoapFault(std::string("array '") + name + "' does not match its type");
      }
      for (const T& v : values->GetValues()) {
         Open(name);
         (this->*write)(name, v);
      }
   }

   // Writes the fields in the order of GetFields and ends the element. The start tag is left open
   // until the first field that is written, because only then is it known that the element has
   // content.
   void DataObjectContent(const char* name, const DynamicData* data) {
      const DataObjectType* type = data->_GetDataType();
      DynamicData* object = const_cast<DynamicData*>(data);  // GetFieldPtr only reads
      bool empty = true;
      for (const Field& field : type->GetFields()) {
         // Fields added in a version that the target version does not include are left out without
         // a fault.
         if (!_versions.Includes(field.record->version)) {
            continue;
         }
         const void* ptr = type->GetFieldPtr(object, field);
         // A null pointer means there is no value to write, so the field gets no element.
         if (ptr == nullptr) {
            continue;
         }
         // An empty array field also counts as content here: it closes the start tag and then
         // writes no items, so the object ends with a separate end tag and not with CloseEmpty.
         if (empty) {
            _out.CloseStart();
            empty = false;
         }
         FieldElement(field, ptr);
      }
      if (empty) {
         _out.CloseEmpty();
      } else {
         _out.End(name);
      }
   }

   // Writes a field straight from the object's memory, without boxing scalars. ptr is untyped, so
   // the descriptor record alone decides the cast and has to match the C++ type of the member.
   void FieldElement(const Field& field, const void* ptr) {
      const char* name = field.GetName();
      const TypeInfo* record = field.record->type;
      if (field.IsArray()) {
         ArrayElements(name, Soap::WireTypeOfRecord(record, false), static_cast<const ArrayBase*>(ptr));
         return;
      }
      switch (Soap::WireKindOfRecord(record)) {
      case WireKind::String: Open(name); StringElement(name, *static_cast<const std::string*>(ptr)); return;
      case WireKind::Bool: {
         // For an optional bool the pointer leads to the Optional wrapper, for a plain one to the
         // bool itself, so the two need different casts.
         bool value = field.IsOptional() ? static_cast<const Halvek::Optional<bool>*>(ptr)->GetValue()
                                         : *static_cast<const bool*>(ptr);
         Open(name);
         BoolElement(name, value);
         return;
      }
      case WireKind::Int: Open(name); IntElement(name, *static_cast<const int*>(ptr)); return;
      case WireKind::Long: Open(name); LongElement(name, *static_cast<const long*>(ptr)); return;
      case WireKind::Float: Open(name); Float(name, *static_cast<const float*>(ptr)); return;
      case WireKind::DateTime:
         Open(name);
         DateTime(name, *static_cast<const Halvek::System::DateTime*>(ptr));
         return;
      case WireKind::Binary: Open(name); Base64(name, *static_cast<const Binary*>(ptr)); return;
      case WireKind::Enum: {
         // The member holds the 32-bit value, not a boxed one.
         std::uint32_t number = 0;
         std::memcpy(&number, ptr, sizeof(number));
         Open(name);
         Text(name, static_cast<const EnumType*>(Soap::WireTypeOfRecord(record, false).type)->GetValueName(number));
         return;
      }
      case WireKind::DataObject:
         // When the object's own descriptor is the declared one, the slot already fixes the type.
         // That spares the registry lookup and the xsi:type attribute; a subclass leaves the
         // switch and goes through Element, which names it.
         if (record == static_cast<const Any*>(ptr)->_GetType()->GetInfo()) {
            Open(name);
            DataObjectContent(name, static_cast<const DynamicData*>(static_cast<const Any*>(ptr)));
            return;
         }
         break;
      default: break;
      }
      // Takes untyped fields, references and data objects of a subclass. The pointer is read as an
      // Any, so these members must be held as one.
      Element(name, Soap::WireTypeOfRecord(record, false), static_cast<const Any*>(ptr));
   }

   // Writes a reference as its id, with the type name in a plain "type" attribute that is separate
   // from xsi:type. serverGuid appears only when it is set. Both must precede Text, which closes
   // the start tag.
   void MoRefContent(const char* name, const MoRef* ref) {
      if (ref == nullptr) {
         Soap::ThrowSoapFault(std::string("value of '") + name + "' is not a managed-object reference");
      }
      _out.Attribute("type", ref->GetTypeName());
      if (ref->GetServerGuid().IsSet()) {
         _out.Attribute("serverGuid", ref->GetServerGuid().GetValue());
      }
      Text(name, ref->GetId());
   }

   // Each of these ends an element whose start is open.
   void Text(const char* name, std::string_view text) {
      // CloseEmpty ends the whole element, so no End may follow it.
      if (text.empty()) {
         _out.CloseEmpty();
         return;
      }
      _out.CloseStart();
      _out.Text(text);
      _out.End(name);
   }
   // Skips escaping, so it fits only text without markup characters. Its callers pass "true" or
   // "false".
   void Raw(const char* name, std::string_view text) {
      _out.CloseStart();
      _out.RawText(text);
      _out.End(name);
   }
   void StringElement(const char* name, const std::string& v) { Text(name, v); }
   void BoolElement(const char* name, const bool& v) { Raw(name, Soap::BoolText(v)); }
   void IntElement(const char* name, const int& v) { Number(name, v); }
   void LongElement(const char* name, const long& v) { Number(name, v); }
   // Serves int and long alike by widening to 64 bits. Digits and a minus sign need no escaping,
   // so they are appended directly to the writer's buffer, whose size is checked again at the next
   // OpenStart.
   void Number(const char* name, std::int64_t v) {
      _out.CloseStart();
      Soap::AppendInt(_out.Buffer(), v);
      _out.End(name);
   }
   void Float(const char* name, const float& v) {
      _out.CloseStart();
      Soap::AppendFloat(_out.Buffer(), v);
      _out.End(name);
   }
   void DateTime(const char* name, const Halvek::System::DateTime& v) {
      _out.CloseStart();
      Soap::AppendDateTime(_out.Buffer(), v);
      _out.End(name);
   }
   void Base64(const char* name, const Binary& v) {
      _out.CloseStart();
      Soap::AppendBase64(_out.Buffer(), v);
      _out.End(name);
   }

   Soap::XmlTextWriter _out;
   Soap::SoapVersionFilter _versions;
   // Borrowed text; null means that no version attribute is written and that the filter lets every
   // field pass.
   const char* _version;
   const char* _nameSpace;
   std::string _prefix;
   // True until the first Open, which writes the declarations and clears it.
   bool _declarePending;
   bool _fragment;
};

SoapSerializationVisitor::SoapSerializationVisitor(Halvek::Writer* writer, const char* version, const char* nameSpace,
                                                   const char* nameSpacePrefix, int options)
   : _impl(new Impl(writer, version, nameSpace, nameSpacePrefix, options)) {}

// Does not flush: text still in the buffer is dropped unless Flush was called before.
SoapSerializationVisitor::~SoapSerializationVisitor() = default;

void SoapSerializationVisitor::VisitObject(const Any* value) { _impl->VisitObject(value); }
void SoapSerializationVisitor::VisitField(const DataField& field, const Any* value) { _impl->VisitField(field, value); }
void SoapSerializationVisitor::Flush() { _impl->Flush(); }

DataField::~DataField() = default;

// Writes one field through a visitor that the caller owns and may use again. The visitor's own
// options were fixed when it was constructed, so the options here must be 0. A null value adds no
// element.
void SerializeDataField(const DataField* field, const Any* value, SoapSerializationVisitor* visitor, int options) {
   if (field == nullptr || visitor == nullptr || options != 0) {
      Soap::ThrowSoapFault("SerializeDataField needs a field, a visitor and options 0");
   }
   visitor->VisitField(*field, value);
   // Flushing after each field means the writer holds the complete element on return.
   visitor->Flush();
}

// Writes a whole document without a target namespace, with the xsi and xsd declarations on the
// root. A null value produces no text. If a fault is thrown midway, parts that were already
// flushed stay in the writer.
void SerializeObjectToSoap(const Any* value, Halvek::Writer* writer, const char* version) {
   if (writer == nullptr) {
      Soap::ThrowSoapFault("SerializeObjectToSoap needs a writer");
   }
   SoapSerializationVisitor visitor(writer, version, nullptr, nullptr, 0);
   visitor.VisitObject(value);
   visitor.Flush();
}

// Collects the text in memory, so a fault leaves the caller with the exception and no partial
// text.
std::string SerializeObjectToSoap(const Any* value, const char* version) {
   Halvek::Ref<Halvek::StringWriter> writer = Halvek::CreateStringWriter();
   SerializeObjectToSoap(value, writer.GetPtr(), version);
   return writer->GetString();
}

} // namespace Brask
