// Objects of the configuration store: typed values under keys (byte strings and signed
// 64-bit integers), and for a top-level object its sub-objects. Objects are values in
// memory; the store reads and writes them whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "telmic/TelmicIds.h"

namespace KivoTelmic {

class ReadOnlyObject {
 public:
  struct Value {
    std::string key;
    bool isInteger = false;
    std::string text;
    int64_t integer = 0;
  };

  virtual ~ReadOnlyObject();

  // Throws TelmicException: kTelmicNotFound without such a key, kTelmicTypeMismatch when
  // the value is of the other kind.
  void GetValue(const std::string& key, std::string& value) const;
  void GetValue(const std::string& key, int64_t& value) const;

  // In the order the keys were first set.
  const std::vector<Value>& GetValues() const { return _values; }

 protected:
  friend class TelmicStore;  // fills objects read back from the database

  const Value& Find(const std::string& key, bool wantInteger) const;

  std::vector<Value> _values;
};

class WritableObject : public ReadOnlyObject {
 public:
  void SetValue(const std::string& key, const std::string& value);
  void SetValue(const std::string& key, int64_t value);

 private:
  Value& Slot(const std::string& key);
};

class TelmicSubObject : public WritableObject {
 public:
  explicit TelmicSubObject(SubObjectId id) : _id(std::move(id)) {}
  const SubObjectId& GetId() const { return _id; }

 private:
  SubObjectId _id;
};

class TelmicObject : public WritableObject {
 public:
  explicit TelmicObject(TelmicObjectId id) : _id(std::move(id)) {}

  const TelmicObjectId& GetId() const { return _id; }

  // A new, empty sub-object; one that had the same identifier is replaced in its place.
  std::shared_ptr<TelmicSubObject> CreateSubObject(const SubObjectId& id);
  // The sub-object, or an empty handle.
  std::shared_ptr<TelmicSubObject> GetSubObject(const SubObjectId& id) const;
  // Every sub-object the filter matches, in the order they were created.
  std::vector<std::shared_ptr<TelmicSubObject>> GetSubObjectInstances(
      const std::shared_ptr<FilterSpecObject>& filter) const;

  const std::vector<std::shared_ptr<TelmicSubObject>>& GetSubObjects() const { return _subObjects; }

 private:
  friend class TelmicStore;

  TelmicObjectId _id;
  std::vector<std::shared_ptr<TelmicSubObject>> _subObjects;
};

}  // namespace KivoTelmic
