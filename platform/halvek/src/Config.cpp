/*
 * Stores settings as text in one sorted map and converts them when they are read. A section is
 * another Config on the same store with a longer key prefix, so writes through either are seen by
 * both. The typed getters return false and leave the output alone when a key is missing or its
 * text is rejected, and the Or variants build on that. The store's mutex is not recursive, so no
 * method calls another locking method while holding it.
 */
#include "halvek/Config.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace Halvek {
namespace Service {

namespace {

// For example, "42 " gives 42, "010" gives 10, "-0x10" gives -16, and "12a" is rejected.
bool ParseInt64(const std::string& text, std::int64_t& value) {
   if (text.empty()) {
      return false;
   }
   // Decimal, or hexadecimal after "0x": a leading zero does not make "010" an octal 8.
   std::size_t digits = text.find_first_not_of(" \t\n\r");
   // The sign is skipped only to find the "0x"; strtoll still reads the whole text, sign included.
   if (digits != std::string::npos && (text[digits] == '+' || text[digits] == '-')) {
      ++digits;
   }
   bool hex = false;
   if (digits != std::string::npos) {
      // After a lone sign, digits equals the text's length, a position compare still accepts; one
      // further would throw.
      hex = text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0;
   }
   // strtoll sets errno on overflow but does not clear it on success, so an old error would reject
   // a good number. 9223372036854775808, one past the maximum, is refused this way instead of
   // being clamped.
   errno = 0;
   char* end = nullptr;
   const long long parsed = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
   // Surrounding blanks are allowed; anything else makes the text no number.
   while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) {
      ++end;
   }
   if (errno != 0 || end == text.c_str() || *end != '\0') {
      return false;
   }
   value = parsed;
   return true;
}

} // namespace

Config::Config() : _store(std::make_shared<Store>()) {}

Config::Config(std::shared_ptr<Store> store, std::string prefix) : _store(std::move(store)), _prefix(std::move(prefix)) {}

bool Config::HasKey(const std::string& key) const {
   std::lock_guard<std::mutex> lock(_store->mutex);
   return _store->values.count(FullKey(key)) != 0;
}

bool Config::GetString(const std::string& key, std::string& value) const {
   std::lock_guard<std::mutex> lock(_store->mutex);
   auto it = _store->values.find(FullKey(key));
   if (it == _store->values.end()) {
      return false;
   }
   value = it->second;
   return true;
}

bool Config::GetInt64(const std::string& key, std::int64_t& value) const {
   std::string text;
   return GetString(key, text) && ParseInt64(text, value);
}

bool Config::GetInt(const std::string& key, int& value) const {
   std::int64_t wide;
   // The range test comes before the cast: 2147483648 fits 64 bits but not int, so it is refused,
   // not wrapped.
   if (!GetInt64(key, wide) || wide < INT32_MIN || wide > INT32_MAX) {
      return false;
   }
   value = static_cast<int>(wide);
   return true;
}

bool Config::GetBool(const std::string& key, bool& value) const {
   std::string text;
   if (!GetString(key, text)) {
      return false;
   }
   // Letter case is ignored. Other text, such as "on" or "2", matches neither list and counts as
   // no value.
   for (const char* yes : {"true", "1", "yes"}) {
      if (::strcasecmp(text.c_str(), yes) == 0) {
         value = true;
         return true;
      }
   }
   for (const char* no : {"false", "0", "no"}) {
      if (::strcasecmp(text.c_str(), no) == 0) {
         value = false;
         return true;
      }
   }
   return false;
}

std::string Config::GetStringOr(const std::string& key, const std::string& fallback) const {
   // Starting from the fallback is enough, because a failed GetString does not touch value.
   std::string value = fallback;
   GetString(key, value);
   return value;
}

int Config::GetIntOr(const std::string& key, int fallback) const {
   int value = fallback;
   GetInt(key, value);
   return value;
}

std::int64_t Config::GetInt64Or(const std::string& key, std::int64_t fallback) const {
   std::int64_t value = fallback;
   GetInt64(key, value);
   return value;
}

bool Config::GetBoolOr(const std::string& key, bool fallback) const {
   bool value = fallback;
   GetBool(key, value);
   return value;
}

void Config::SetString(const std::string& key, const std::string& value) {
   std::lock_guard<std::mutex> lock(_store->mutex);
   _store->values[FullKey(key)] = value;
}

void Config::SetInt(const std::string& key, std::int64_t value) {
   SetString(key, std::to_string(value));
}

void Config::SetBool(const std::string& key, bool value) {
   SetString(key, value ? "true" : "false");
}

void Config::Erase(const std::string& key) {
   std::lock_guard<std::mutex> lock(_store->mutex);
   _store->values.erase(FullKey(key));
}

Ref<Config> Config::GetSection(const std::string& name) const {
   // The slash ends the name, so section "log" does not pick up "logger/level".
   const std::string prefix = FullKey(name) + "/";
   {
      std::lock_guard<std::mutex> lock(_store->mutex);
      // The first key not below the prefix must carry it if any key does, so one lookup shows
      // whether the section has entries. Without entries the result is a null Ref, which callers
      // must test.
      auto it = _store->values.lower_bound(prefix);
      if (it == _store->values.end() || it->first.compare(0, prefix.size(), prefix) != 0) {
         return Ref<Config>();
      }
   }
   return Ref<Config>(new Config(_store, prefix));
}

void Config::Merge(const Config& overlay) {
   // Entries are copied out before the first write, so the two stores' locks are not held together
   // and the overlay may even share this store. Keys move from the overlay's prefix to this one's.
   // Each write locks separately, so other threads can see a half-finished merge.
   std::vector<std::pair<std::string, std::string>> entries;
   for (const std::string& key : overlay.GetKeys()) {
      std::string value;
      // A key erased since GetKeys() is skipped.
      if (overlay.GetString(key, value)) {
         entries.emplace_back(key, value);
      }
   }
   for (const auto& entry : entries) {
      SetString(entry.first, entry.second);
   }
}

std::vector<std::string> Config::GetKeys() const {
   std::lock_guard<std::mutex> lock(_store->mutex);
   std::vector<std::string> keys;
   // Keys with a common prefix lie side by side in the map, so the loop ends at the first one
   // without it. With prefix "log/", "log/level" is returned as "level".
   for (auto it = _store->values.lower_bound(_prefix); it != _store->values.end(); ++it) {
      if (it->first.compare(0, _prefix.size(), _prefix) != 0) {
         break;
      }
      keys.push_back(it->first.substr(_prefix.size()));
   }
   return keys;
}

Ref<Config> CreateScratchConfig() {
   return Ref<Config>(new Config());
}

} // namespace Service
} // namespace Halvek
