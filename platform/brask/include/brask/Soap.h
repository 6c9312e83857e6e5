#pragma once

// SOAP text of object-model values: the whole-object form, single fields, and the
// request and response envelopes that carry a stub call.
#include "brask/Any.h"
#include "brask/ManagedObject.h"
#include "brask/Type.h"
#include "brask/TypeInfo.h"
#include "halvek/Ref.h"
#include "halvek/Writer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brask {

class MethodFault;

// Bounds that a document must stay within; anything beyond them is refused with a fault.
struct DeserializationOptions {
   std::size_t maxDocumentBytes;
   std::uint32_t maxDepth;
   // Elements read into values; bounds the memory a small document of many empty elements takes.
   std::size_t maxElements;
};
extern const DeserializationOptions gDefaultDeserializationOptions;

// One named, typed slot that a value is written under: a data-object field, a method
// parameter, a method result.
class DataField {
public:
   virtual ~DataField();
   // The value's type; for an array the element type. Null: the value names its own type.
   virtual const TypeInfo* GetType() const = 0;
   // The element name the value is written under.
   virtual const char* GetName() const = 0;
   // Array and optional bits of the property flags.
   virtual std::uint32_t GetFlags() const = 0;
   // Version that added the slot; null for "always present".
   virtual const char* GetVersion() const = 0;
};

// A DataField over a descriptor record, optionally under another element name.
class PropertyDataField : public DataField {
public:
   explicit PropertyDataField(const PropertyInfo* record, const char* elementName = nullptr)
      : _record(record), _elementName(elementName) {}

   const TypeInfo* GetType() const override { return _record->type; }
   const char* GetName() const override { return _elementName ? _elementName : _record->name; }
   std::uint32_t GetFlags() const override { return _record->flags; }
   const char* GetVersion() const override { return _record->version; }

private:
   const PropertyInfo* _record;
   const char* _elementName;
};

// Writes values as SOAP text onto a writer, reflectively over the registered types.
// Fields that the version does not include are left out; a null version writes all.
class SoapSerializationVisitor {
public:
   enum Option : int {
      // Write no namespace declarations: the text goes inside an element that has them.
      kFragment = 0x1,
   };

   // `nameSpace`, when given, is declared as the default namespace of the outermost element;
   // `nameSpacePrefix`, when given with it, binds it to that prefix instead and every element
   // name carries the prefix.
   SoapSerializationVisitor(Halvek::Writer* writer, const char* version, const char* nameSpace,
                            const char* nameSpacePrefix, int options);
   ~SoapSerializationVisitor();
   SoapSerializationVisitor(const SoapSerializationVisitor&) = delete;
   SoapSerializationVisitor& operator=(const SoapSerializationVisitor&) = delete;

   // A complete value with its type, the form DeserializeSoapToObject reads.
   void VisitObject(const Any* value);
   // One field holding `value`; nothing is written for a null value.
   void VisitField(const DataField& field, const Any* value);
   // Passes what is buffered on to the writer.
   void Flush();

private:
   class Impl;
   std::unique_ptr<Impl> _impl;
};

// Writes `value` as the content of `field`. `options` is reserved and must be 0.
void SerializeDataField(const DataField* field, const Any* value, SoapSerializationVisitor* visitor, int options);

// The whole-object form of `value` (nothing for null), flushed onto the writer.
void SerializeObjectToSoap(const Any* value, Halvek::Writer* writer, const char* version = nullptr);
std::string SerializeObjectToSoap(const Any* value, const char* version = nullptr);

// Reads what SerializeObjectToSoap writes. Empty text (or only blanks) gives null. A text that
// is not well-formed, breaks a bound of `options`, names an unknown type or field, or holds a
// value that its type cannot take raises Brask::Fault::InvalidArgument. With `expectedType`,
// a value of another type raises it too. `version` names the version the text was written
// for; the fields of every version are read.
Halvek::Ref<Any> DeserializeSoapToObject(const char* data, std::size_t size,
                                         const DeserializationOptions& options = gDefaultDeserializationOptions,
                                         const char* version = nullptr, const Type* expectedType = nullptr);
Halvek::Ref<Any> DeserializeSoapToObject(const std::string& text,
                                         const DeserializationOptions& options = gDefaultDeserializationOptions,
                                         const char* version = nullptr, const Type* expectedType = nullptr);

// A stub call as it travels: the target's reference, the method, its arguments, its context.
struct SoapRequest {
   Halvek::Ref<MoRef> ref;
   ManagedMethod* method = nullptr;
   std::vector<Halvek::Ref<Any>> args;
   Halvek::Ref<RequestContext> context;
};

std::string SerializeSoapRequest(MoRef* ref, ManagedMethod* method, const std::vector<Halvek::Ref<Any>>& args,
                                 RequestContext* context, const char* version = nullptr);
// The method is found by its WSDL name on the registered type named by the target's reference.
SoapRequest DeserializeSoapRequest(const std::string& text,
                                   const DeserializationOptions& options = gDefaultDeserializationOptions);

// A response holds the result of `method` or the fault it raised.
std::string SerializeSoapResponse(ManagedMethod* method, const Any* result, const char* version = nullptr);
std::string SerializeSoapFaultResponse(ManagedMethod* method, const MethodFault* fault, const std::string& text,
                                       const char* version = nullptr);
// Gives the result, or throws the fault that the response carries.
Halvek::Ref<Any> DeserializeSoapResponse(const std::string& text, ManagedMethod* method,
                                         const DeserializationOptions& options = gDefaultDeserializationOptions);

// The server end of SOAP text: reads a request, hands it to `target` and answers with
// the result or the fault. Never throws for a bad request; that is answered as a fault.
std::string HandleSoapRequest(const std::string& request, StubAdapter* target);

// A stub adapter that sends every call as SOAP text through HandleSoapRequest to `target`
// and reads the answer back; keeps the last texts for inspection.
class SoapStubAdapter : public StubAdapter {
public:
   explicit SoapStubAdapter(StubAdapter* target, const char* version = nullptr);

   void Invoke(MoRef* ref, ManagedMethod* method, std::vector<Halvek::Ref<Any>>& args, Halvek::Ref<Any>& result,
               RequestContext* context) override;

   std::string GetLastRequest() const;
   std::string GetLastResponse() const;

private:
   Halvek::Ref<StubAdapter> _target;
   const char* _version;
   mutable std::mutex _lock;
   std::string _lastRequest;
   std::string _lastResponse;
};

} // namespace Brask
