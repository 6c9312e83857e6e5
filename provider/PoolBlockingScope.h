// The application pool's blocking bracket for one scope. Every wait that can last seconds (a
// directory wait, a wait for the object manager's answer, a retry's sleep) runs inside it, so
// that a pool thread held by it never keeps the pool from running other work. Nothing without
// an application; off the pool's threads it only counts.
#pragma once

#include "halvek/Application.h"
#include "halvek/Clock.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"

#include <cstdint>

namespace Nerra {

class PoolBlockingScope {
public:
   PoolBlockingScope() : _pool(CurrentPool()), _scope(_pool.GetPtr()) {}
   PoolBlockingScope(const PoolBlockingScope&) = delete;
   PoolBlockingScope& operator=(const PoolBlockingScope&) = delete;

private:
   static Halvek::System::ThreadPool* CurrentPool() {
      Halvek::Service::Application* app = Halvek::Service::GetApp();
      return app != nullptr ? app->GetThreadPool() : nullptr;
   }

   // Held, since the caller need not be one of the pool's threads.
   Halvek::Ref<Halvek::System::ThreadPool> _pool;
   Halvek::System::BlockingScope _scope;
};

// A retry's pause, inside the bracket.
inline void SleepInBlockingScope(std::int64_t micros) {
   PoolBlockingScope blocking;
   Halvek::System::SleepUs(micros);
}

} // namespace Nerra
