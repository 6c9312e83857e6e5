// The application pool's blocking bracket for one scope, for a wait that can outlast the work
// the pool still has to run for it. Nothing without an application.
#pragma once

#include "halvek/Application.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"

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

} // namespace Nerra
