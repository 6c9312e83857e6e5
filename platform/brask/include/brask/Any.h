#pragma once

#include "brask/Type.h"
#include "brask/TypeInfo.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Brask {

// Paths of changed properties, in the order they were found.
class PropertyDiffSet {
public:
   void AddChanged(const std::string& path) { _changed.push_back(path); }
   const std::vector<std::string>& GetChanged() const noexcept { return _changed; }
   bool IsEmpty() const noexcept { return _changed.empty(); }

private:
   std::vector<std::string> _changed;
};

// Every value of the object model: reference counted, typed, clonable, comparable.
class Any : public Halvek::ObjectImpl {
public:
   // Masks the values of fields whose record carries the secret flag.
   std::string ToString() const override;
   virtual Type* _GetType() const = 0;
   virtual Any* _Clone() const = 0;
   virtual bool _IsEqual(const Any* other, bool lenient) const = 0;
   // Records `prefix` when the values differ; values with fields descend instead.
   virtual void _DiffProperties(const Any* other, const std::string& prefix, PropertyDiffSet& diffs) const;
};

// Root of every data object.
class DynamicData : public Any {
public:
   DataObjectType* _GetType() const override = 0;
   bool _IsEqual(const Any* other, bool lenient) const override;
   void _DiffProperties(const Any* other, const std::string& prefix, PropertyDiffSet& diffs) const override;
   virtual DataObjectType* _GetDataType() const = 0;
};

template <>
DataObjectType* GetDoType<DynamicData>();

// Compares two reference-kind members by the flags of their field record:
// null and an empty array count alike; in lenient mode an unset `b` is excused.
bool AreEqualAnysInt(const Any* a, const Any* b, std::uint32_t flags, bool lenient);
// Records prefix + suffix when the members differ, descending into data objects and arrays.
void DiffAnyPropertiesInt(const Any* a, const Any* b, const std::string& prefix, const std::string& suffix,
                          std::uint32_t flags, PropertyDiffSet& diffs);

// Text of any value (null gives "null"); what Any::ToString writes.
std::string ToString(const Any* value);

// The same text without the unset fields of data objects, for log lines of arguments.
class SkipUnsetFormatter {
public:
   explicit SkipUnsetFormatter(const Any* value) : _value(const_cast<Any*>(value)) {}
   std::string ToString() const;

private:
   Halvek::Ref<Any> _value;
};

} // namespace Brask
