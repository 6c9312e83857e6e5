#pragma once

#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Halvek {
namespace Service {

// Text settings under "/"-separated keys such as "log/maxFileSize". A section is a live view of
// the keys under one name ("PyQuarnMOProvider" shows "PyQuarnMOProvider/quarnSystem/..." as
// "quarnSystem/...").
class Config : public ObjectImpl {
public:
   Config();

   bool HasKey(const std::string& key) const;
   // False, leaving `value` alone, when the key is missing or its text is not of the type.
   bool GetString(const std::string& key, std::string& value) const;
   bool GetInt(const std::string& key, int& value) const;
   bool GetInt64(const std::string& key, std::int64_t& value) const;
   bool GetBool(const std::string& key, bool& value) const;  // "true"/"false", "1"/"0", "yes"/"no"
   std::string GetStringOr(const std::string& key, const std::string& fallback) const;
   int GetIntOr(const std::string& key, int fallback) const;
   std::int64_t GetInt64Or(const std::string& key, std::int64_t fallback) const;
   bool GetBoolOr(const std::string& key, bool fallback) const;

   void SetString(const std::string& key, const std::string& value);
   void SetInt(const std::string& key, std::int64_t value);
   void SetBool(const std::string& key, bool value);
   void Erase(const std::string& key);

   // Null when no key lies under the name.
   Ref<Config> GetSection(const std::string& name) const;
   // Lays `overlay` over this configuration: its keys win, the others stay.
   void Merge(const Config& overlay);
   // The keys, relative to this view, in order.
   std::vector<std::string> GetKeys() const;

private:
   struct Store {
      mutable std::mutex mutex;
      std::map<std::string, std::string> values;
   };
   Config(std::shared_ptr<Store> store, std::string prefix);
   std::string FullKey(const std::string& key) const { return _prefix + key; }

   std::shared_ptr<Store> _store;
   std::string _prefix;  // empty or ending in "/"
};

Ref<Config> CreateScratchConfig();
// Reads an XML file: each leaf element's text is the value of the key made of the element names
// below the root joined by "/". A missing or malformed file gives an empty configuration and a
// warning on the default logger. The path goes through MapHostPath.
Ref<Config> CreateXmlFileConfig(const std::string& path);

} // namespace Service
} // namespace Halvek
