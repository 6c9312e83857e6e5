// Time to load the type library until its accessors answer, per 100 registered types.
#include "brask/Brask.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <dlfcn.h>

namespace {

void BM_LoadTypeLibrary(benchmark::State& state) {
   for (auto _ : state) {
      std::size_t before = Brask::GetRegisteredTypes().size();
      // Held, so that linking and registration are timed apart.
      Brask::TypeInfoLoader::HoldRegistration();
      auto start = std::chrono::steady_clock::now();
      void* library = dlopen(TYPES_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
      auto loaded = std::chrono::steady_clock::now();
      if (library == nullptr) {
         Brask::TypeInfoLoader::RegisterHeld();
         state.SkipWithError(dlerror());
         return;
      }
      Brask::TypeInfoLoader::RegisterHeld();
      auto stop = std::chrono::steady_clock::now();
      double types = static_cast<double>(Brask::GetRegisteredTypes().size() - before);
      double total = std::chrono::duration<double>(stop - start).count();
      double registration = std::chrono::duration<double>(stop - loaded).count();
      state.SetIterationTime(total);
      state.counters["types"] = types;
      state.counters["us_per_100_types"] = total * 1e6 * 100.0 / types;
      state.counters["registration_us_per_100_types"] = registration * 1e6 * 100.0 / types;
   }
}
// The library registers once per process, so it is loaded once.
BENCHMARK(BM_LoadTypeLibrary)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
