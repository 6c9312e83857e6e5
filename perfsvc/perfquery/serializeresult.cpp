/*
 * Writes a query result as SOAP text in the shape of a registered method's return value.
 * SerializeQueryResult looks the method up, wraps its result record in a SoapReturnField and hands
 * field, array and a fragment visitor to the platform's serializer. The string form runs the same
 * path over a string writer. The field only points into the method's type information, which
 * therefore has to outlive it.
 */
#include "serializeresult.h"

#include "garvo/Panic.h"
#include "halvek/Exception.h"
#include "quarnmgmt-types/Versions.h"

namespace QuarnPerfQuery {

namespace {
constexpr const char* kReturnFieldName = "returnval";
constexpr std::uint32_t kApiVersionIndex = 4;
constexpr const char* kSourceUnit = "perfsvc/perfquery/serializeresult";
} // namespace

SoapReturnField::SoapReturnField(const Brask::ManagedMethod* method) : _wrapped(nullptr), _type(nullptr) {
   const Brask::MethodInfo* info = method != nullptr ? method->GetMethodInfo() : nullptr;
   if (info == nullptr) {
      // Only a method has a return value; a property here is a broken invariant.
      Panic("NOT_REACHED %s:%d\n", kSourceUnit, __LINE__);
   }
   if (info->result.type == nullptr) {
      // Both pointers stay null, so the flags read 0 and type and version read null.
      return;  // the method returns nothing
   }
   _wrapped = &info->result;
   // A result declared of no particular type is written as the runtime's generic one, so
   // that the value names its own type.
   _type = _wrapped->type->kind == Brask::KIND_ANY ? &Brask::gAnyTypeInfo : _wrapped->type;
}

const Brask::TypeInfo* SoapReturnField::GetType() const {
   return _type;
}

const char* SoapReturnField::GetName() const {
   return kReturnFieldName;
}

std::uint32_t SoapReturnField::GetFlags() const {
   return _wrapped != nullptr ? _wrapped->flags : 0;
}

const char* SoapReturnField::GetVersion() const {
   return _wrapped != nullptr ? _wrapped->version : nullptr;
}

Brask::ManagedMethod* GetQueryPerfMethod() {
   Brask::ManagedObjectType* type = Brask::GetMoType<Ostra::Cluster::QuarnPerformanceManager>();
   Brask::ManagedMethod* method = type != nullptr ? type->FindMethodByWsdlName("QuarnPerfQueryPerf") : nullptr;
   // Covers an unregistered manager type as well as a missing method, so callers never get null.
   if (method == nullptr) {
      throw Halvek::Exception("Method QuarnPerfQueryPerf of the performance manager is not registered");
   }
   return method;
}

const char* GetSerializationVersion() {
   const Brask::VersionList& versions = Quarn::triskNsPublicVersions;
   // Index 4 needs at least five entries; a shorter list gives null instead of a read past its
   // end.
   return versions.count > kApiVersionIndex ? versions.names[kApiVersionIndex] : nullptr;
}

void SerializeQueryResult(const EntityMetricArray* result, Halvek::Writer* writer, const char* version) {
   Brask::ManagedMethod* method = GetQueryPerfMethod();
   Brask::SoapSerializationVisitor visitor(writer, version, nullptr, nullptr,
                                           Brask::SoapSerializationVisitor::kFragment);
   const SoapReturnField field(method);
   Brask::SerializeDataField(&field, result, &visitor, 0);
   // The string form reads its writer right after this returns, so the visitor's pending output
   // has to be out by here.
   visitor.Flush();
}

std::string SerializeQueryResultToString(const EntityMetricArray* result, const char* version) {
   Halvek::Ref<Halvek::StringWriter> writer = Halvek::CreateStringWriter();
   writer->Reserve(4096);
   SerializeQueryResult(result, writer.GetPtr(), version);
   return writer->GetString();
}

} // namespace QuarnPerfQuery
