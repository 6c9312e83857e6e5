/*
 * Keeps a separate set of key and value pairs for each thread. To carry a context to another
 * thread, take it with CaptureLogContext and pass it to ReplaceLogContext on that thread.
 */
#include "halvek/LogContext.h"

#include <strings.h>

namespace Halvek {
namespace Service {

const char* const kOpIdKey = "opID";

bool LogContextKeyLess::operator()(const std::string& a, const std::string& b) const {
   // Case is ignored, so "opID" and "OPID" count as the same key under this order.
   return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {
LogContextValues& ThreadContext() {
   thread_local LogContextValues values;
   return values;
}
} // namespace

void SetLogContext(const std::string& key, const std::string& value) {
   ThreadContext()[key] = value;
}

std::string GetLogContext(const std::string& key) {
   const LogContextValues& values = ThreadContext();
   auto it = values.find(key);
   return it != values.end() ? it->second : std::string();
}

void ClearLogContext(const std::string& key) {
   ThreadContext().erase(key);
}

LogContextValues CaptureLogContext() {
   return ThreadContext();
}

// Replaces the whole set: keys missing from values are gone afterwards.
void ReplaceLogContext(const LogContextValues& values) {
   ThreadContext() = values;
}

} // namespace Service
} // namespace Halvek
