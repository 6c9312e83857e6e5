/*
 * Writes and reads the SOAP envelopes of a managed call: request, response and fault. A request
 * carries the target under "_this", then the arguments, with the request context in an optional
 * header. Reading one resolves the target's type first, then the method, then the parameters,
 * since each step depends on the one before. A response wraps the result in an element named after
 * the method, and reading it either returns that value or throws the fault it holds. Parameter and
 * result records from the method's type description drive both directions, so the two sides must
 * agree on them.
 */
#include "brask/Soap.h"

#include "SoapFault.h"
#include "SoapMethodFault.h"
#include "SoapReader.h"
#include "XmlTextWriter.h"

#include "brask/Brask.h"

#include <map>
#include <string>
#include <vector>

namespace Brask {

namespace {

// Leaves the Envelope element open and declares the prefixes used by the fragments that follow.
// The header, if there is one, goes between this and the body.
constexpr const char* kEnvelopeStart =
   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
   "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
   " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
constexpr const char* kBodyStart = "<soapenv:Body>";
constexpr const char* kEnvelopeEnd = "</soapenv:Body></soapenv:Envelope>";
constexpr const char* kThis = "_this";
constexpr const char* kReturnValue = "returnval";
constexpr const char* kResponseSuffix = "Response";

// The target of a call travels as a managed-object reference under "_this".
const PropertyInfo kThisRecord = {&gTriskManagedObjectTypeInfo, 0, kThis, nullptr, nullptr};

std::vector<const PropertyInfo*> ParametersOf(const ManagedMethod* method) {
   std::vector<const PropertyInfo*> params;
   // A property has no method info, so it has no parameters and a request for it takes no
   // arguments.
   if (method->GetMethodInfo() != nullptr) {
      for (const PropertyInfo* p = method->GetMethodInfo()->params; p != nullptr && p->name != nullptr; ++p) {
         params.push_back(p);
      }
   }
   return params;
}

// The result record: a method's result, a property itself; null when nothing comes back.
const PropertyInfo* ResultOf(const ManagedMethod* method) {
   // Has to be tested first: the method info read below is null for a property.
   if (method->IsProperty()) {
      return method->GetPropertyInfo();
   }
   const PropertyInfo* result = &method->GetMethodInfo()->result;
   return result->type == nullptr ? nullptr : result;
}

void WriteContext(Halvek::Writer* writer, RequestContext* context) {
   if (context == nullptr) {
      return;
   }
   // Works on a snapshot, so the context's lock is not held while writing. An empty context
   // produces no header at all.
   std::map<std::string, std::string> values = context->GetValues();
   if (values.empty()) {
      return;
   }
   Soap::XmlTextWriter out(writer);
   out.RawText("<soapenv:Header><requestContext>");
   for (const auto& entry : values) {
      out.OpenStart("entry");
      out.Attribute("key", entry.first);
      out.CloseStart();
      out.Text(entry.second);
      out.End("entry");
   }
   out.RawText("</requestContext></soapenv:Header>");
   // Flushed before returning because the caller goes on to write straight to the same writer.
   out.Flush();
}

Halvek::Ref<RequestContext> ReadContext(Soap::SoapReader& reader, pugi::xml_node envelope) {
   // The caller gets a context object even if the envelope has no header; it is then simply empty.
   Halvek::Ref<RequestContext> context = new RequestContext();
   for (pugi::xml_node header : reader.ChildElements(envelope)) {
      if (Soap::LocalName(header.name()) != "Header") {
         continue;
      }
      for (pugi::xml_node block : reader.ChildElements(header)) {
         // Header blocks of other kinds are skipped, but inside a requestContext anything except a
         // keyed entry is refused.
         if (Soap::LocalName(block.name()) != "requestContext") {
            continue;
         }
         for (pugi::xml_node entry : reader.ChildElements(block)) {
            pugi::xml_attribute key = entry.attribute("key");
            if (Soap::LocalName(entry.name()) != "entry" || !key) {
               Soap::ThrowSoapFault("request context holds something other than keyed entries");
            }
            // A repeated key overwrites the earlier value, so the last entry wins.
            context->SetValue(reader.AttributeText(entry, "key"), std::string(reader.TextOf(entry)));
         }
      }
   }
   return context;
}

// The one element inside the envelope's body.
pugi::xml_node BodyContent(Soap::SoapReader& reader, pugi::xml_node root) {
   if (!root || Soap::LocalName(root.name()) != "Envelope") {
      Soap::ThrowSoapFault("document is no SOAP envelope");
   }
   std::vector<pugi::xml_node> content = reader.ChildElements(reader.RequiredChild(root, "Body"));
   // An empty body is refused just like one with several elements, so content[0] exists below.
   if (content.size() != 1) {
      Soap::ThrowSoapFault("SOAP body must hold exactly one element");
   }
   return content[0];
}

} // namespace

std::string SerializeSoapRequest(MoRef* ref, ManagedMethod* method, const std::vector<Halvek::Ref<Any>>& args,
                                 RequestContext* context, const char* version) {
   if (ref == nullptr || method == nullptr) {
      Soap::ThrowSoapFault("a request needs a target and a method");
   }
   std::vector<const PropertyInfo*> params = ParametersOf(method);
   // Checked before anything is written. It also keeps args[i] within bounds in the loop that
   // pairs arguments with parameters by position.
   if (args.size() != params.size()) {
      Soap::ThrowSoapFault(std::string("method '") + method->GetName() + "' takes " + std::to_string(params.size()) +
                           " arguments, not " + std::to_string(args.size()));
   }
   Halvek::Ref<Halvek::StringWriter> writer = Halvek::CreateStringWriter();
   writer->Write(kEnvelopeStart);
   WriteContext(writer.GetPtr(), context);
   writer->Write(kBodyStart);
   std::string element = method->GetWsdlName();
   writer->Write("<" + element + ">");
   {
      SoapSerializationVisitor visitor(writer.GetPtr(), version, nullptr, nullptr,
                                       SoapSerializationVisitor::kFragment);
      visitor.VisitField(PropertyDataField(&kThisRecord), ref);
      for (std::size_t i = 0; i < params.size(); ++i) {
         visitor.VisitField(PropertyDataField(params[i]), args[i].GetPtr());
      }
      // The closing tag bypasses the visitor and goes directly to the writer, so the visitor's
      // output has to be flushed first to keep the order.
      visitor.Flush();
   }
   writer->Write("</" + element + ">");
   writer->Write(kEnvelopeEnd);
   return writer->GetString();
}

SoapRequest DeserializeSoapRequest(const std::string& text, const DeserializationOptions& options) {
   return Soap::RefusingBadValues([&]() {
      Soap::SoapReader reader(options);
      pugi::xml_node root = reader.Parse(text.data(), text.size());
      pugi::xml_node call = BodyContent(reader, root);
      SoapRequest request;
      // The context is read from the envelope, since the header is a sibling of the body and not
      // part of the call element.
      request.context = ReadContext(reader, root);
      std::vector<pugi::xml_node> thisElements{reader.RequiredChild(call, kThis)};
      // The temporary reference returned by ReadSlot lives until the end of this statement, long
      // enough for request.ref to take its own hold on the object.
      request.ref = static_cast<MoRef*>(reader.ReadSlot(kThisRecord.type, 0, thisElements, 2).GetPtr());
      const Type* type = FindType(request.ref->GetTypeName());
      // The kind must be checked before the static_cast below, because the registry also holds
      // primitive, enum and data types.
      if (type == nullptr || type->GetKind() != KIND_MANAGED_OBJECT) {
         Soap::ThrowSoapFault("request names the unknown managed type '" + request.ref->GetTypeName() + "'");
      }
      const ManagedObjectType* managed = static_cast<const ManagedObjectType*>(type);
      std::string name(Soap::LocalName(call.name()));
      // Methods are tried before properties, so a method wins if both answer to the same name.
      request.method = managed->FindMethodByWsdlName(name);
      if (request.method == nullptr) {
         request.method = managed->FindProperty(name);
      }
      if (request.method == nullptr) {
         Soap::ThrowSoapFault("type '" + request.ref->GetTypeName() + "' has no method '" + name + "'");
      }
      std::vector<const PropertyInfo*> params = ParametersOf(request.method);
      // Holds one list of elements per parameter, so elements may arrive in any order and repeat.
      // For parameters a and b, the children b, a, b leave one element in given[0] and two in
      // given[1].
      std::vector<std::vector<pugi::xml_node>> given(params.size());
      for (pugi::xml_node child : reader.ChildElements(call)) {
         std::string_view childName = Soap::LocalName(child.name());
         // Already read as the target above, and it would otherwise be refused as an unknown
         // parameter.
         if (childName == kThis) {
            continue;
         }
         std::size_t i = 0;
         while (i < params.size() && childName != params[i]->name) {
            ++i;
         }
         if (i == params.size()) {
            Soap::ThrowSoapFault("method '" + name + "' has no parameter '" + std::string(childName) + "'");
         }
         given[i].push_back(child);
      }
      // Arguments are produced in declaration order. A parameter with no elements still gets a
      // ReadSlot call, with an empty list, so args ends up with one entry per parameter.
      for (std::size_t i = 0; i < params.size(); ++i) {
         request.args.push_back(reader.ReadSlot(params[i]->type, params[i]->flags, given[i], 2));
      }
      return request;
   });
}

std::string SerializeSoapResponse(ManagedMethod* method, const Any* result, const char* version) {
   if (method == nullptr) {
      Soap::ThrowSoapFault("a response needs its method");
   }
   Halvek::Ref<Halvek::StringWriter> writer = Halvek::CreateStringWriter();
   writer->Write(kEnvelopeStart);
   writer->Write(kBodyStart);
   std::string element = std::string(method->GetWsdlName()) + kResponseSuffix;
   writer->Write("<" + element + ">");
   // A method without a result leaves the response element empty, and the passed result is then
   // ignored.
   if (const PropertyInfo* record = ResultOf(method)) {
      SoapSerializationVisitor visitor(writer.GetPtr(), version, nullptr, nullptr,
                                       SoapSerializationVisitor::kFragment);
      // The value is written under "returnval" in place of the record's own name, which is the
      // name DeserializeSoapResponse looks for.
      visitor.VisitField(PropertyDataField(record, kReturnValue), result);
      visitor.Flush();
   }
   writer->Write("</" + element + ">");
   writer->Write(kEnvelopeEnd);
   return writer->GetString();
}

std::string SerializeSoapFaultResponse(ManagedMethod* method, const MethodFault* fault, const std::string& text,
                                       const char* version) {
   (void)method;  // a fault answers the same way whatever was called
   Halvek::Ref<Halvek::StringWriter> writer = Halvek::CreateStringWriter();
   writer->Write(kEnvelopeStart);
   writer->Write(kBodyStart);
   {
      Soap::XmlTextWriter out(writer.GetPtr());
      out.RawText("<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>");
      // The text passes through Printable before it is written as element content.
      out.Text(Soap::Printable(text));
      out.RawText("</faultstring>");
      out.Flush();
   }
   if (fault != nullptr) {
      // A fault whose fields cannot be written still answers, with its text alone.
      Halvek::Ref<Halvek::StringWriter> detail = Halvek::CreateStringWriter();
      // The detail is built in a writer of its own, so if serialization fails halfway no partial
      // detail reaches the response.
      try {
         SoapSerializationVisitor visitor(detail.GetPtr(), version, nullptr, nullptr,
                                          SoapSerializationVisitor::kFragment);
         visitor.VisitObject(fault);
         visitor.Flush();
         writer->Write("<detail>");
         writer->Write(detail->GetString());
         writer->Write("</detail>");
      } catch (const MethodFault::Exception&) {
      }
   }
   writer->Write("</soapenv:Fault>");
   writer->Write(kEnvelopeEnd);
   return writer->GetString();
}

Halvek::Ref<Any> DeserializeSoapResponse(const std::string& text, ManagedMethod* method,
                                         const DeserializationOptions& options) {
   if (method == nullptr) {
      Soap::ThrowSoapFault("a response needs its method");
   }
   // These are filled inside the lambda and acted on after it, so the received fault is raised
   // outside RefusingBadValues.
   Halvek::Ref<MethodFault> fault;
   std::string faultText;
   bool faulted = false;
   Halvek::Ref<Any> result = Soap::RefusingBadValues([&]() -> Halvek::Ref<Any> {
      Soap::SoapReader reader(options);
      pugi::xml_node answer = BodyContent(reader, reader.Parse(text.data(), text.size()));
      std::string_view name = Soap::LocalName(answer.name());
      if (name == "Fault") {
         faulted = true;
         faultText = std::string(reader.TextOf(reader.RequiredChild(answer, "faultstring")));
         for (pugi::xml_node detail : reader.ChildElements(answer)) {
            if (Soap::LocalName(detail.name()) != "detail") {
               continue;
            }
            std::vector<pugi::xml_node> objects = reader.ChildElements(detail);
            // A detail with no element, or with several, is ignored, and the fault is then
            // reported by its text. If several details each hold one element, the last one read
            // counts.
            if (objects.size() == 1) {
               fault = Soap::AsMethodFault(reader.ReadTypedElement(objects[0], 3).GetPtr());
            }
         }
         return Halvek::Ref<Any>();
      }
      // The element must be the method's WSDL name plus the suffix: for a method named Read, that
      // is ReadResponse.
      if (name != std::string(method->GetWsdlName()) + kResponseSuffix) {
         Soap::ThrowSoapFault("response answers another method: '" + std::string(name) + "'");
      }
      const PropertyInfo* record = ResultOf(method);
      std::vector<pugi::xml_node> values;
      for (pugi::xml_node child : reader.ChildElements(answer)) {
         // A method without a result accepts no child elements at all.
         if (Soap::LocalName(child.name()) != kReturnValue || record == nullptr) {
            Soap::ThrowSoapFault("response holds the unexpected element '" + std::string(child.name()) + "'");
         }
         values.push_back(child);
      }
      // An absent value is passed to ReadSlot as an empty list, so the record's type and flags
      // govern what comes back.
      return record == nullptr ? Halvek::Ref<Any>() : reader.ReadSlot(record->type, record->flags, values, 3);
   });
   // A typed fault takes precedence over the plain text, which serves when no usable detail was
   // found.
   if (fault) {
      Soap::RaiseMethodFault(fault.GetPtr());
   }
   if (faulted) {
      // An empty fault string is replaced by a fixed message, so the error still says something.
      ThrowSystemError(faultText.empty() ? "the call failed without a reason" : faultText.c_str());
   }
   return result;
}

} // namespace Brask
