#include "NorvexContext.h"

#include "halvek/SystemFactory.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Nerra {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;

NORVEXContext::NORVEXContext(Halvek::Service::Logger* logger, QuarnSystemUlkProvider* provider)
   : _mutex(Halvek::System::GetSystemFactory()->CreateMutex()),
     _condition(Halvek::System::GetSystemFactory()->CreateCondition()),
     _logger(logger),
     _provider(provider) {}

NORVEXContext::~NORVEXContext() = default;

void NORVEXContext::Reset() {
   AutoLock<Mutex> lock(*_mutex);
   _pending = 0;
   _status = 0;
}

std::int32_t NORVEXContext::SetPending() {
   AutoLock<Mutex> lock(*_mutex);
   if (_pending != 0) {
      _logger->Log(3, "Another NORVEX operation is already pending");
      return ULK_BUSY_IN_PROGRESS;
   }
   _pending = 1;
   return 0;
}

void NORVEXContext::ClearPending() {
   AutoLock<Mutex> lock(*_mutex);
   _pending = 0;
}

std::int32_t NORVEXContext::Wait() {
   AutoLock<Mutex> lock(*_mutex);
   while (_pending != 0) {
      _condition->Wait(*_mutex);
   }
   return _status;
}

void NORVEXContext::Wake(std::int32_t status) {
   AutoLock<Mutex> lock(*_mutex);
   if (_pending == 0) {
      _logger->Log(5, "No waiters");
      return;
   }
   _logger->Log(5, "Waking up waiter. status: %1", ULK_ReturnStatusToString(status));
   _status = status;
   _pending = 0;
   _condition->Signal();
}

} // namespace Nerra
