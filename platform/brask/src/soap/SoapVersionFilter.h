#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Brask {
namespace Soap {

// Answers whether an element added in some version belongs to the text of one version:
// that version itself, any version it includes (through the registered version pairs,
// transitively), or a version no registered namespace knows. Without a version all belong.
class SoapVersionFilter {
public:
   explicit SoapVersionFilter(const char* version);

   bool Includes(const char* elementVersion) {
      if (!_active || elementVersion == nullptr) {
         return true;
      }
      auto cached = _answers.find(elementVersion);
      if (cached != _answers.end()) {
         return cached->second;
      }
      bool answer = Decide(elementVersion);
      _answers.emplace(elementVersion, answer);
      return answer;
   }

private:
   bool Decide(const char* elementVersion) const;

   bool _active;
   std::unordered_set<std::string> _included;
   // Version texts are records of static data; their addresses repeat.
   std::unordered_map<const char*, bool> _answers;
};

} // namespace Soap
} // namespace Brask
