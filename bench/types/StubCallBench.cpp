// A stub call through the in-process adapter to the dispatcher, against a direct virtual call.
#include "trisk-fixture/fixture.h"

#include <benchmark/benchmark.h>

namespace {

// Times two calls, CountItems and Ping, first as plain virtual calls and then through a stub whose
// adapter leads to a registered server object. The two server classes do next to nothing in these
// methods, so the gap within a pair is the cost of the path through the stub. The server object
// and its stub are tied together by the same type name and the id "bench", and the object is
// registered with the adapter before the first stub call.
class Server : public Trisk::Fixture::OtherSystem, public Brask::ManagedObjectImpl {
public:
   Server() : Brask::ManagedObjectImpl(new Brask::MoRef("trisk.fixture.OtherSystem", "bench")) {}
   // The barrier makes the compiler treat memory as touched, so the call cannot be dropped as
   // having no effect.
   void Ping() override { benchmark::ClobberMemory(); }
};

// The benchmarks call CountItems alone; the other overrides do nothing or return a fixed value.
class Sampler : public Trisk::Fixture::SampleSystem, public Brask::ManagedObjectImpl {
public:
   Sampler() : Brask::ManagedObjectImpl(new Brask::MoRef("trisk.fixture.SampleSystem", "bench")) {}
   void GetEntity(Halvek::Ref<Brask::DataArray<Brask::MoRef>>&) override {}
   void QuerySample(Brask::Array<std::string>*, const Halvek::Optional<int>&, const Halvek::Optional<int>&,
                    const Halvek::Optional<bool>&, Halvek::Ref<Trisk::Fixture::Sample>&) override {}
   std::string GetName() override { return "n"; }
   void Refresh() override {}
   void QueryDisks(Brask::Array<std::string>*, Halvek::Ref<Brask::DataArray<Trisk::Fixture::Sample>>&) override {}
   Halvek::Optional<bool> GetFlag(const std::string&) override { return true; }
   int CountItems(bool flag, long size, const Halvek::Optional<std::string>&) override {
      // The flag counts as 0 or 1, so the benchmarks' arguments true and 5 give 6.
      return static_cast<int>(size) + flag;
   }
   void StartWipe(Brask::MoRef*, Halvek::Ref<Brask::MoRef>&) override {}
   void PlainTask(Halvek::Ref<Brask::MoRef>&) override {}
   Halvek::System::DateTime GetTime() override { return {}; }
   void FailWith(const Halvek::Optional<std::string>&) override {}
   Halvek::Optional<std::string> GetLabel() override { return {}; }
   void GetNames(Halvek::Ref<Brask::Array<std::string>>&) override {}
};

template <typename T>
Halvek::Ref<T> MakeStub(Brask::StubAdapter* adapter, const char* typeName) {
   Halvek::Ref<Brask::ManagedObject> stub =
      Brask::GetMoType<T>()->CreateStub(new Brask::MoRef(typeName, "bench"), adapter, nullptr);
   // The cast gives null if the stub does not implement T, and the caller then gets an empty Ref.
   // The returned Ref is built before the local one is destroyed, so the stub stays referenced
   // throughout.
   return dynamic_cast<T*>(stub.GetPtr());
}

void BM_DirectVirtualCall(benchmark::State& state) {
   Halvek::Ref<Sampler> server = new Sampler();
   Trisk::Fixture::SampleSystem* target = server.GetPtr();
   // Hides from the compiler where the pointer came from; otherwise it could see that the target
   // is a Sampler and replace the virtual call with a direct or inlined one.
   benchmark::DoNotOptimize(target);
   for (auto _ : state) {
      benchmark::DoNotOptimize(target->CountItems(true, 5, Halvek::Optional<std::string>()));
   }
}
BENCHMARK(BM_DirectVirtualCall);

void BM_StubAdapterDispatcherCall(benchmark::State& state) {
   Halvek::Ref<Sampler> server = new Sampler();
   Halvek::Ref<Brask::LocalStubAdapter> adapter = new Brask::LocalStubAdapter();
   // Switched off before the loop, so that recording the calls is not part of the measured cost.
   adapter->SetRecording(false);
   adapter->RegisterObject(server.GetPtr());
   Halvek::Ref<Trisk::Fixture::SampleSystem> stub =
      MakeStub<Trisk::Fixture::SampleSystem>(adapter.GetPtr(), "trisk.fixture.SampleSystem");
   for (auto _ : state) {
      benchmark::DoNotOptimize(stub->CountItems(true, 5, Halvek::Optional<std::string>()));
   }
}
BENCHMARK(BM_StubAdapterDispatcherCall);

void BM_DirectVoidCall(benchmark::State& state) {
   Halvek::Ref<Server> server = new Server();
   Trisk::Fixture::OtherSystem* target = server.GetPtr();
   benchmark::DoNotOptimize(target);
   for (auto _ : state) {
      target->Ping();
   }
}
BENCHMARK(BM_DirectVoidCall);

void BM_StubVoidCall(benchmark::State& state) {
   Halvek::Ref<Server> server = new Server();
   Halvek::Ref<Brask::LocalStubAdapter> adapter = new Brask::LocalStubAdapter();
   adapter->SetRecording(false);
   adapter->RegisterObject(server.GetPtr());
   Halvek::Ref<Trisk::Fixture::OtherSystem> stub =
      MakeStub<Trisk::Fixture::OtherSystem>(adapter.GetPtr(), "trisk.fixture.OtherSystem");
   for (auto _ : state) {
      // With no arguments and no result, this shows the path's basic cost; CountItems adds three
      // arguments and an int on top.
      stub->Ping();
   }
}
BENCHMARK(BM_StubVoidCall);

} // namespace

BENCHMARK_MAIN();
