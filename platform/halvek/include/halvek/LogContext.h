#pragma once

#include <map>
#include <string>

namespace Halvek {
namespace Service {

// Orders keys without regard to case, so "opID" and "opId" name the same value.
struct LogContextKeyLess {
   bool operator()(const std::string& a, const std::string& b) const;
};
using LogContextValues = std::map<std::string, std::string, LogContextKeyLess>;

// The calling thread's log context: key/value pairs that each log line of the thread carries.
// The operation id lives under kOpIdKey.
extern const char* const kOpIdKey;  // "opID"

void SetLogContext(const std::string& key, const std::string& value);
// Empty when the key is not set.
std::string GetLogContext(const std::string& key);
void ClearLogContext(const std::string& key);

inline std::string GetOpId() { return GetLogContext(kOpIdKey); }

// The whole context of the thread, to carry it to another thread.
LogContextValues CaptureLogContext();
void ReplaceLogContext(const LogContextValues& values);

} // namespace Service
} // namespace Halvek
