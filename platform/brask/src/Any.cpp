/*
 * Compares, diffs and prints boxed values, and raises the runtime's common faults. The comparison
 * and diff helpers settle null, empty and differing classes first, then hand two set values of one
 * class to their virtual methods, which may call back for nested elements. Printing starts in
 * ToString or SkipUnsetFormatter and recurses between WriteValue, which picks a form by class, and
 * WriteField, which reads one field through the type's descriptor. A depth count travels along to
 * stop endless nesting.
 */
#include "brask/BraskTypes.h"
#include "brask/Generated.h"

#include <cstdio>
#include <sstream>
#include <typeinfo>

namespace Brask {

// The extra IncRef is a reference that is never given back, so balanced use by callers cannot
// bring the count to zero. The pointer is null until this unit's static initialisers have run.
Primitive<bool>* const Primitive<bool>::Factory::sTrue = [] {
   auto* value = new Primitive<bool>(true);
   value->IncRef();
   return value;
}();
Primitive<bool>* const Primitive<bool>::Factory::sFalse = [] {
   auto* value = new Primitive<bool>(false);
   value->IncRef();
   return value;
}();

// Default for values without inner parts: a strict comparison, with a difference reported at the
// prefix itself.
void Any::_DiffProperties(const Any* other, const std::string& prefix, PropertyDiffSet& diffs) const {
   if (!_IsEqual(other, false)) {
      diffs.AddChanged(prefix);
   }
}

// The qualifier is needed; a plain ToString would find this member and not the free function.
std::string Any::ToString() const { return Brask::ToString(this); }

bool DynamicData::_IsEqual(const Any* other, bool) const {
   // Compares the exact class and no field values. The null test comes first because typeid on a
   // dereferenced null pointer throws.
   return other != nullptr && typeid(*other) == typeid(*this);
}

void DynamicData::_DiffProperties(const Any* other, const std::string& prefix, PropertyDiffSet& diffs) const {
   if (!_IsEqual(other, false)) {
      diffs.AddChanged(prefix);
   }
}

namespace {

// Null and an empty array both count as unset. An empty string or a zero is still a set value.
bool IsUnset(const Any* value) {
   if (value == nullptr) {
      return true;
   }
   const ArrayBase* array = dynamic_cast<const ArrayBase*>(value);
   return array != nullptr && array->GetLength() == 0;
}

} // namespace

bool AreEqualAnysInt(const Any* a, const Any* b, std::uint32_t, bool lenient) {
   bool aUnset = IsUnset(a);
   bool bUnset = IsUnset(b);
   if (aUnset && bUnset) {
      return true;
   }
   if (bUnset) {
      // Lenient comparison is one-sided: a value set in a but unset in b passes, while the reverse
      // fails below even when lenient.
      return lenient;
   }
   if (aUnset) {
      return false;
   }
   // Both pointers are known to be non-null here. Classes must match exactly, so a subclass object
   // never equals a base object.
   if (typeid(*a) != typeid(*b)) {
      return false;
   }
   return a->_IsEqual(b, lenient);
}

void DiffAnyPropertiesInt(const Any* a, const Any* b, const std::string& prefix, const std::string& suffix,
                          std::uint32_t, PropertyDiffSet& diffs) {
   bool aUnset = IsUnset(a);
   bool bUnset = IsUnset(b);
   if (aUnset && bUnset) {
      return;
   }
   std::string path = prefix + suffix;
   // The order matters: once both-unset has returned and the flags are equal, both values are set,
   // so the typeid operands cannot be null.
   if (aUnset != bUnset || typeid(*a) != typeid(*b)) {
      diffs.AddChanged(path);
      return;
   }
   a->_DiffProperties(b, path, diffs);
}

Type* MoRef::_GetType() const { return GetMoRefArrayElementType(); }

bool MoRef::_IsEqual(const Any* other, bool) const {
   const MoRef* o = dynamic_cast<const MoRef*>(other);
   return o != nullptr && o->_typeName == _typeName && o->_id == _id && o->_serverGuid == _serverGuid;
}

[[noreturn]] void ThrowInvalidArgument(const char* property) {
   Halvek::Ref<Fault::InvalidArgument> fault = new Fault::InvalidArgument();
   // A null name becomes empty text, since building a std::string from a null pointer is
   // undefined.
   fault->invalidProperty = std::string(property != nullptr ? property : "");
   throw Fault::InvalidArgument::Exception(fault.GetPtr());
}

[[noreturn]] void ThrowSystemError(const char* reason) {
   Halvek::Ref<Fault::SystemError> fault = new Fault::SystemError();
   fault->reason = reason != nullptr ? reason : "";
   throw Fault::SystemError::Exception(fault.GetPtr());
}

[[noreturn]] void ThrowFaultWithMsg(MethodFault* fault, const std::string& message) {
   // Holds a reference for the whole call, so a fault passed straight from new has an owner while
   // it is filled in. The fault must not be null.
   Halvek::Ref<MethodFault> held = fault;
   Halvek::Ref<LocalizableMessage> text = new LocalizableMessage();
   text->key = message;
   text->message = message;
   // Appends, so messages already on the fault stay; a SystemError's reason, in contrast, is
   // overwritten below.
   held->GetFaultMessage()->Append(text.GetPtr());
   if (auto* systemError = dynamic_cast<Fault::SystemError*>(fault)) {
      systemError->reason = message;
   }
   held->_Throw();
}

namespace {

// Deepest level still written out; a value at level 65 becomes "...". This ends the output for
// objects that refer back to themselves.
constexpr int kMaxDepth = 64;

// Escapes quotes and backslashes only, so a"b is written as "a\"b", while line breaks pass through
// unchanged.
void Quote(std::ostream& out, const std::string& text) {
   out << '"';
   for (char c : text) {
      if (c == '"' || c == '\\') {
         out << '\\';
      }
      out << c;
   }
   out << '"';
}

void WriteDateTime(std::ostream& out, const Halvek::System::DateTime& value) {
   out << value.ToString();
}

// How much of a data object the text shows.
struct TextOptions {
   bool skipUnset = false;  // leave unset fields out instead of writing "unset"
};

void WriteValue(std::ostream& out, const Any* value, int depth, const TextOptions& options);

void WriteField(std::ostream& out, const DataObjectType* type, DynamicData* object, const Field& field, int depth,
                const TextOptions& options) {
   // Comes first so that the reads below can count on a value being present. An unset secret
   // therefore shows as "unset".
   if (!type->IsFieldSet(object, field)) {
      out << "unset";
      return;
   }
   // Must stay ahead of the array and kind branches, which would print the content.
   if (field.IsSecret()) {
      out << "(secret)";
      return;
   }
   // The record's type describes the element, so arrays have to be taken out before the switch;
   // they are read as a Ref<Any> whatever the element is.
   if (field.IsArray()) {
      Halvek::Ref<Any> array;
      type->GetField(object, field, &array);
      WriteValue(out, array.GetPtr(), depth + 1, options);
      return;
   }
   switch (field.GetKind()) {
   case ValueKind::String: {
      std::string text;
      type->GetField(object, field, &text);
      Quote(out, text);
      break;
   }
   case ValueKind::Bool: {
      // GetField writes through an untyped pointer, so the variable must have the type the field
      // uses: Optional<bool> for an optional boolean, plain bool for a required one.
      if (field.IsOptional()) {
         Halvek::Optional<bool> flag;
         type->GetField(object, field, &flag);
         out << (flag.GetValue() ? "true" : "false");
      } else {
         bool flag = false;
         type->GetField(object, field, &flag);
         out << (flag ? "true" : "false");
      }
      break;
   }
   case ValueKind::Int: {
      int number = 0;
      type->GetField(object, field, &number);
      out << number;
      break;
   }
   case ValueKind::Long: {
      long number = 0;
      type->GetField(object, field, &number);
      out << number;
      break;
   }
   case ValueKind::Float: {
      float number = 0;
      type->GetField(object, field, &number);
      out << number;
      break;
   }
   case ValueKind::DateTime: {
      Halvek::System::DateTime when;
      type->GetField(object, field, &when);
      WriteDateTime(out, when);
      break;
   }
   case ValueKind::Binary: {
      Binary bytes;
      type->GetField(object, field, &bytes);
      out << "binary(" << bytes.size() << " bytes)";
      break;
   }
   // Objects, references and untyped values are read as a Ref<Any> and go back to WriteValue one
   // level deeper.
   default: {
      Halvek::Ref<Any> held;
      type->GetField(object, field, &held);
      WriteValue(out, held.GetPtr(), depth + 1, options);
      break;
   }
   }
}

// Returns false with nothing written when the class differs, so that the caller can try the next
// one.
template <typename T>
bool WritePrimitive(std::ostream& out, const Any* value) {
   const Primitive<T>* p = dynamic_cast<const Primitive<T>*>(value);
   if (p == nullptr) {
      return false;
   }
   if constexpr (std::is_same<T, std::string>::value) {
      Quote(out, p->GetValue());
   } else if constexpr (std::is_same<T, bool>::value) {
      out << (p->GetValue() ? "true" : "false");
   } else if constexpr (std::is_same<T, Halvek::System::DateTime>::value) {
      WriteDateTime(out, p->GetValue());
   } else if constexpr (std::is_same<T, Binary>::value) {
      out << "binary(" << p->GetValue().size() << " bytes)";
   } else {
      // Uses the stream's default format, which keeps six significant digits of a float: 1234567
      // is written as 1.23457e+06.
      out << p->GetValue();
   }
   return true;
}

void WriteValue(std::ostream& out, const Any* value, int depth, const TextOptions& options) {
   if (value == nullptr) {
      out << "null";
      return;
   }
   if (depth > kMaxDepth) {
      out << "...";
      return;
   }
   // Stops at the first class that matches. A boxed enumeration matches none of them, as its class
   // is not Primitive<int>, and ends at the type name on the last line.
   if (WritePrimitive<std::string>(out, value) || WritePrimitive<bool>(out, value) ||
       WritePrimitive<int>(out, value) || WritePrimitive<long>(out, value) || WritePrimitive<float>(out, value) ||
       WritePrimitive<Halvek::System::DateTime>(out, value) || WritePrimitive<Binary>(out, value)) {
      return;
   }
   if (const MoRef* ref = dynamic_cast<const MoRef*>(value)) {
      out << "'" << ref->GetTypeName() << ":" << ref->GetId() << "'";
      return;
   }
   if (const ArrayBase* array = dynamic_cast<const ArrayBase*>(value)) {
      out << "[";
      for (std::size_t i = 0; i < array->GetLength(); ++i) {
         out << (i ? ", " : "");
         // The temporary Ref from GetAnyAt lives until the call returns, which keeps a freshly
         // made box valid while it is written.
         WriteValue(out, array->GetAnyAt(i).GetPtr(), depth + 1, options);
      }
      out << "]";
      return;
   }
   if (const DynamicData* data = dynamic_cast<const DynamicData*>(value)) {
      const DataObjectType* type = data->_GetDataType();
      if (type == nullptr) {
         out << "(unregistered " << Halvek::DemangleTypeName(typeid(*data).name()) << ")";
         return;
      }
      // The descriptor's accessors take a non-const object; here it is used just to test and read
      // fields.
      auto* object = const_cast<DynamicData*>(data);
      out << "(" << type->GetName() << ") {";
      // Tracks written fields, not visited ones, so skipped fields leave no stray comma. It also
      // picks the ending: "{}" when nothing was written, "{ a = 1, b = unset }" otherwise.
      bool first = true;
      for (const Field& field : type->GetFields()) {
         if (options.skipUnset && !type->IsFieldSet(object, field)) {
            continue;
         }
         out << (first ? " " : ", ") << field.GetName() << " = ";
         first = false;
         WriteField(out, type, object, field, depth, options);
      }
      out << (first ? "}" : " }");
      return;
   }
   Type* type = value->_GetType();
   out << "(" << (type != nullptr ? type->GetName() : "value") << ")";
}

} // namespace

std::string ToString(const Any* value) {
   std::ostringstream out;
   WriteValue(out, value, 0, TextOptions());
   return out.str();
}

std::string SkipUnsetFormatter::ToString() const {
   std::ostringstream out;
   TextOptions options;
   // Travels with the recursion, so unset fields of nested objects are left out too.
   options.skipUnset = true;
   WriteValue(out, _value.GetPtr(), 0, options);
   return out.str();
}

} // namespace Brask
