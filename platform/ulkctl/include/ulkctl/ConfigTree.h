// The in-memory tree of the host configuration file: branches hold typed values, child
// branches and arrays; an array holds instances, each a branch of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace UlkCtl {
namespace Config {

class ConfigArray;
class ConfigText;

class ConfigBranch {
 public:
  ConfigBranch() = default;
  ConfigBranch(const ConfigBranch&) = delete;
  ConfigBranch& operator=(const ConfigBranch&) = delete;

  // True and the value when the branch holds a value of that name and kind;
  // false when it holds none, or one of the other kind.
  bool GetValue(const std::string& name, std::string& value) const;
  bool GetValue(const std::string& name, uint64_t& value) const;

  // Stores the value under the name, replacing a value of either kind.
  // Throws ConfigFileException for a name the file cannot hold.
  void SetValue(const std::string& name, const std::string& value);
  void SetValue(const std::string& name, uint64_t value);

  // The child branch or array of that name, created empty when there is none yet.
  std::shared_ptr<ConfigBranch> GetBranch(const std::string& name);
  std::shared_ptr<ConfigArray> GetArray(const std::string& name);

  void RemoveAllChildren();
  bool IsEmpty() const { return _children.empty(); }

 private:
  friend class ConfigText;

  enum class Kind { Text, Number, Branch, Array };
  struct Child {
    Kind kind;
    std::string name;
    std::string text;
    uint64_t number = 0;
    std::shared_ptr<ConfigBranch> branch;
    std::shared_ptr<ConfigArray> array;
  };

  Child* FindValue(const std::string& name);
  const Child* FindValue(const std::string& name) const;
  Child* FindChild(Kind kind, const std::string& name);

  // Children stay in the order they were first set: the file lists them so.
  std::vector<Child> _children;
};

class ConfigArray {
 public:
  ConfigArray() = default;
  ConfigArray(const ConfigArray&) = delete;
  ConfigArray& operator=(const ConfigArray&) = delete;

  // Appends a new, empty instance.
  std::shared_ptr<ConfigBranch> NewInstance();
  std::vector<std::shared_ptr<ConfigBranch>> GetInstances() const { return _instances; }

 private:
  friend class ConfigText;

  std::vector<std::shared_ptr<ConfigBranch>> _instances;
};

// Names are single path segments: not empty, no '/', '[', ']', '=', '#', '"', blanks or
// control characters. Throws ConfigFileException otherwise.
void CheckConfigName(const std::string& name);

}  // namespace Config
}  // namespace UlkCtl
