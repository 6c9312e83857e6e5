// Sets one log-context value for a scope and puts the previous value back when it ends.
#pragma once

#include "halvek/LogContext.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

class LogContextScope {
public:
   LogContextScope(const std::string& key, const std::string& value)
      : _active(true), _key(key), _previous(Halvek::Service::GetLogContext(key)) {
      Halvek::Service::SetLogContext(key, value);
   }
   ~LogContextScope() { Close(); }
   void Close() {
      if (!_active) {
         return;
      }
      _active = false;
      if (_previous.empty()) {
         Halvek::Service::ClearLogContext(_key);
      } else {
         Halvek::Service::SetLogContext(_key, _previous);
      }
   }
   LogContextScope(const LogContextScope&) = delete;
   LogContextScope& operator=(const LogContextScope&) = delete;

private:
   bool _active;
   std::string _key;
   std::string _previous;
};

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
