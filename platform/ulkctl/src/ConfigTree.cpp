/*
 * Implements the in-memory configuration tree: a branch keeps values, sub-branches and arrays in
 * one list of children, and an array is a sequence of branches. Setters and the branch and array
 * getters check the name and create what is missing, whereas GetValue only looks. Children keep
 * their order of creation, which is also the order in which the tree is walked for writing.
 */
#include "ulkctl/ConfigTree.h"

#include "ulkctl/ConfigFileException.h"

namespace UlkCtl {
namespace Config {

// Refuses the characters that have a meaning in the text form, along with blanks and control
// bytes, so that a stored name can be read back. Bytes from 0x80 up are allowed.
void CheckConfigName(const std::string& name) {
  bool usable = !name.empty();
  for (unsigned char c : name) {
    if (c <= ' ' || c == 0x7f || c == '/' || c == '[' || c == ']' || c == '=' || c == '#' || c == '"') {
      usable = false;
      break;
    }
  }
  if (!usable) throw ConfigFileException("Invalid configuration name '" + name + "'");
}

// Text and numbers share one set of names, so a name has at most one value. Branches and arrays
// are looked up by kind and may bear the same name as a value.
ConfigBranch::Child* ConfigBranch::FindValue(const std::string& name) {
  for (Child& child : _children) {
    if ((child.kind == Kind::Text || child.kind == Kind::Number) && child.name == name) return &child;
  }
  return nullptr;
}

const ConfigBranch::Child* ConfigBranch::FindValue(const std::string& name) const {
  return const_cast<ConfigBranch*>(this)->FindValue(name);
}

ConfigBranch::Child* ConfigBranch::FindChild(Kind kind, const std::string& name) {
  for (Child& child : _children) {
    if (child.kind == kind && child.name == name) return &child;
  }
  return nullptr;
}

// Answers false and leaves `value` alone when the name is absent or holds a number; nothing is
// converted.
bool ConfigBranch::GetValue(const std::string& name, std::string& value) const {
  const Child* child = FindValue(name);
  if (child == nullptr || child->kind != Kind::Text) return false;
  value = child->text;
  return true;
}

bool ConfigBranch::GetValue(const std::string& name, uint64_t& value) const {
  const Child* child = FindValue(name);
  if (child == nullptr || child->kind != Kind::Number) return false;
  value = child->number;
  return true;
}

// An existing value is overwritten where it stands, even if it was a number, so its place in the
// list does not change.
void ConfigBranch::SetValue(const std::string& name, const std::string& value) {
  CheckConfigName(name);
  Child* child = FindValue(name);
  if (child == nullptr) {
    _children.push_back(Child{Kind::Text, name, value, 0, nullptr, nullptr});
    return;
  }
  child->kind = Kind::Text;
  child->text = value;
  child->number = 0;
}

void ConfigBranch::SetValue(const std::string& name, uint64_t value) {
  CheckConfigName(name);
  Child* child = FindValue(name);
  if (child == nullptr) {
    _children.push_back(Child{Kind::Number, name, std::string(), value, nullptr, nullptr});
    return;
  }
  child->kind = Kind::Number;
  child->text.clear();
  child->number = value;
}

// The branch is shared with the tree, so what a caller sets on it shows up in the tree at once.
std::shared_ptr<ConfigBranch> ConfigBranch::GetBranch(const std::string& name) {
  CheckConfigName(name);
  if (Child* child = FindChild(Kind::Branch, name)) return child->branch;
  auto branch = std::make_shared<ConfigBranch>();
  _children.push_back(Child{Kind::Branch, name, std::string(), 0, branch, nullptr});
  return branch;
}

std::shared_ptr<ConfigArray> ConfigBranch::GetArray(const std::string& name) {
  CheckConfigName(name);
  if (Child* child = FindChild(Kind::Array, name)) return child->array;
  auto array = std::make_shared<ConfigArray>();
  _children.push_back(Child{Kind::Array, name, std::string(), 0, nullptr, array});
  return array;
}

// Branches that callers still hold live on, but they are detached: later changes to them no longer
// reach this tree.
void ConfigBranch::RemoveAllChildren() { _children.clear(); }

// The new instance's position in the list serves as its index in the written path.
std::shared_ptr<ConfigBranch> ConfigArray::NewInstance() {
  auto instance = std::make_shared<ConfigBranch>();
  _instances.push_back(instance);
  return instance;
}

}  // namespace Config
}  // namespace UlkCtl
