// Identifiers of the configuration store. An object is named by three strings (type, group,
// owner) and an instance; a sub-object of an object by a type and an instance. A filter is
// built from an identifier: every empty part of it matches anything.
#pragma once

#include <string>

namespace KivoTelmic {

extern const std::string kEmptyString;
// The namespace of the host's global store.
extern const std::string sGlobalNamespace;

class TelmicObjectId {
 public:
  TelmicObjectId(std::string type, std::string group, std::string owner, std::string instance = kEmptyString);

  const std::string& GetType() const { return _type; }
  const std::string& GetGroup() const { return _group; }
  const std::string& GetOwner() const { return _owner; }
  const std::string& GetInstance() const { return _instance; }

 private:
  std::string _type;
  std::string _group;
  std::string _owner;
  std::string _instance;
};

class SubObjectId {
 public:
  SubObjectId(std::string type, std::string instance);

  const std::string& GetType() const { return _type; }
  const std::string& GetInstance() const { return _instance; }

  bool operator==(const SubObjectId& other) const {
    return _type == other._type && _instance == other._instance;
  }

 private:
  std::string _type;
  std::string _instance;
};

class FilterSpecObject {
 public:
  explicit FilterSpecObject(const TelmicObjectId& id) : _id(id) {}

  const TelmicObjectId& GetId() const { return _id; }
  // Sub-objects have no group or owner: a filter naming either matches none of them.
  bool Matches(const SubObjectId& id) const;

 private:
  TelmicObjectId _id;
};

}  // namespace KivoTelmic
