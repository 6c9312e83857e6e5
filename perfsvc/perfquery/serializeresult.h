#pragma once

#include "EntityQuery.h"

#include "brask/Soap.h"
#include "brask/Type.h"
#include "halvek/Writer.h"

#include <string>

namespace QuarnPerfQuery {

// The result slot of one method, written under the element name "returnval". Made for a
// method only: a property ends the process.
class SoapReturnField : public Brask::DataField {
public:
   explicit SoapReturnField(const Brask::ManagedMethod* method);

   const Brask::TypeInfo* GetType() const override;
   const char* GetName() const override;
   std::uint32_t GetFlags() const override;
   const char* GetVersion() const override;

private:
   const Brask::PropertyInfo* _wrapped;  // the method's result record; null without a result
   const Brask::TypeInfo* _type;         // null without a result
};

// The performance manager's query "QuarnPerfQueryPerf".
Brask::ManagedMethod* GetQueryPerfMethod();

// API version of the SOAP texts: the fifth public version of the Quarn namespace.
const char* GetSerializationVersion();

// Writes the array as the "returnval" fragment of the query's response.
void SerializeQueryResult(const EntityMetricArray* result, Halvek::Writer* writer, const char* version);
std::string SerializeQueryResultToString(const EntityMetricArray* result, const char* version);

} // namespace QuarnPerfQuery
