/*
 * Keeps values and sub-objects in vectors searched from the front, so their order in memory is the
 * order in which the store writes and reads them. Reads go through Find and writes through Slot,
 * where tests can also inject failures. Nothing here touches the database: a change is kept only
 * once the object is passed to the store again.
 */
#include "telmic/TelmicObject.h"

#include "InjectedFailure.h"
#include "telmic/TelmicException.h"

namespace KivoTelmic {

ReadOnlyObject::~ReadOnlyObject() = default;

const ReadOnlyObject::Value& ReadOnlyObject::Find(const std::string& key, bool wantInteger) const {
  ThrowIfInjected("telmic.failGetValue");
  for (const Value& value : _values) {
    if (value.key != key) continue;
    if (value.isInteger != wantInteger) {
      throw TelmicException("Value '" + key + "' is not " + (wantInteger ? "an integer" : "a string"),
                            kTelmicTypeMismatch);
    }
    return value;
  }
  throw TelmicException("Value '" + key + "' not found", kTelmicNotFound);
}

// The output is assigned only after Find succeeds, so it keeps its old content when Find throws.
void ReadOnlyObject::GetValue(const std::string& key, std::string& value) const { value = Find(key, false).text; }

void ReadOnlyObject::GetValue(const std::string& key, int64_t& value) const { value = Find(key, true).integer; }

// The returned reference holds only until the next append to the vector, so SetValue fills it at
// once.
ReadOnlyObject::Value& WritableObject::Slot(const std::string& key) {
  ThrowIfInjected("telmic.failSetValue");
  for (Value& value : _values) {
    if (value.key == key) return value;
  }
  _values.push_back(Value{key, false, std::string(), 0});
  return _values.back();
}

void WritableObject::SetValue(const std::string& key, const std::string& value) {
  Value& slot = Slot(key);
  slot.isInteger = false;
  slot.text = value;
  slot.integer = 0;
}

void WritableObject::SetValue(const std::string& key, int64_t value) {
  Value& slot = Slot(key);
  slot.isInteger = true;
  // A key that changes from text to integer keeps its place but no stale text.
  slot.text.clear();
  slot.integer = value;
}

std::shared_ptr<TelmicSubObject> TelmicObject::CreateSubObject(const SubObjectId& id) {
  auto created = std::make_shared<TelmicSubObject>(id);
  for (auto& existing : _subObjects) {
    if (existing->GetId() == id) {
      // Handles to the replaced sub-object stay usable but no longer belong to this object, so
      // later changes through them are not stored.
      existing = created;
      return created;
    }
  }
  _subObjects.push_back(created);
  return created;
}

std::shared_ptr<TelmicSubObject> TelmicObject::GetSubObject(const SubObjectId& id) const {
  for (const auto& existing : _subObjects) {
    if (existing->GetId() == id) return existing;
  }
  return nullptr;
}

std::vector<std::shared_ptr<TelmicSubObject>> TelmicObject::GetSubObjectInstances(
    const std::shared_ptr<FilterSpecObject>& filter) const {
  if (!filter) throw TelmicException("No filter given", kTelmicInvalidArgument);
  std::vector<std::shared_ptr<TelmicSubObject>> matching;
  for (const auto& existing : _subObjects) {
    if (filter->Matches(existing->GetId())) matching.push_back(existing);
  }
  return matching;
}

}  // namespace KivoTelmic
