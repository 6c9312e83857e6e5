// The policy store with 1,000 policies (two 512-byte bodies each) and 1,000 datastores, on
// the configuration store (argument 1) and on the host configuration file (argument 0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brimo/BrimoLib.h"
#include "garvo/FeatureList.h"
#include "sim/SimHost.h"

namespace {

namespace BrimoLib = KivoBrimo::BrimoLib;

// Also the number of datastores, so datastore i can refer to the policy with id "id-i".
constexpr int kPolicies = 1000;

std::vector<KivoBrimo::BrimoPolicyInfo> MakePolicies() {
  std::vector<KivoBrimo::BrimoPolicyInfo> policies;
  for (int i = 0; i < kPolicies; ++i) {
    KivoBrimo::BrimoPolicyInfo policy;
    policy.policyName = "policy-" + std::to_string(i);
    policy.policyId = "id-" + std::to_string(i);
    policy.policyDescription = "benchmark policy";
    // Starts at 8589934592, above the 32-bit range. The int64_t operand is needed because shifting
    // a plain int by 33 is undefined.
    policy.generationNumber = (int64_t{1} << 33) + i;
    policy.policyBlobs.push_back({std::string(512, static_cast<char>('a' + i % 26)), "QUARN"});
    // The bodies run through all 256 byte values, so the data is not plain text: policy 0 has 512
    // zero bytes here, which only a length-aware string keeps.
    policy.policyBlobs.push_back({std::string(512, static_cast<char>(i % 256)), "NFS"});
    policies.push_back(std::move(policy));
  }
  return policies;
}

std::vector<KivoBrimo::BrimoDatastoreInfo> MakeDatastores() {
  std::vector<KivoBrimo::BrimoDatastoreInfo> datastores;
  for (int i = 0; i < kPolicies; ++i) {
    datastores.push_back({"ds:///vol/" + std::to_string(i), i % 2 ? "QUARN" : "NFS", "id-" + std::to_string(i)});
  }
  return datastores;
}

// A fresh scratch folder per benchmark, the switch set for the back-end under test.
void UseBackend(const benchmark::State& state) {
  static std::string root;
  // The folder is made on the first call and reused by later ones; the settings below are written
  // on every call. mkdtemp fills in the pattern in place, and if it fails /tmp itself is the root.
  if (root.empty()) {
    char pattern[] = "/tmp/bench-brimo-XXXXXX";
    root = mkdtemp(pattern) ? pattern : "/tmp";
    Sim::SetSetting("scratchDir", root);
  }
  Sim::SetSetting("telmic.path", root + "/telmic.db");
  Sim::SetSetting("ulkctl.configFile.path", root + "/host-config");
  Sim::SetSetting("garvo.feature.62", state.range(0) ? "1" : "0");
}

void Fill() {
  // Static, because the library may call a benchmark function several times while it settles the
  // iteration count; the input is then built only once. Callers fill the store before their timed
  // loop.
  static const auto policies = MakePolicies();
  static const auto datastores = MakeDatastores();
  BrimoLib::AddPolicyInfo(policies);
  BrimoLib::AddDatastoreInfo(datastores);
}

void BM_AddPolicyInfo(benchmark::State& state) {
  UseBackend(state);
  const auto policies = MakePolicies();
  // Every pass adds the same 1,000 policies, so from the second pass on their names and ids have
  // been submitted before.
  for (auto _ : state) BrimoLib::AddPolicyInfo(policies);
  state.SetItemsProcessed(state.iterations() * kPolicies);
}

void BM_ListPolicyInfo(benchmark::State& state) {
  UseBackend(state);
  Fill();
  for (auto _ : state) benchmark::DoNotOptimize(BrimoLib::ListPolicyInfo());
  state.SetItemsProcessed(state.iterations() * kPolicies);
}

void BM_GetQuarnPolicyBlobByName(benchmark::State& state) {
  UseBackend(state);
  Fill();
  int i = 0;
  // The index cycles through "policy-0" to "policy-999" and then starts again, so each lookup asks
  // for an existing name. Building the key string is part of the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(BrimoLib::GetQuarnPolicyBlobByName("policy-" + std::to_string(i++ % kPolicies)));
}

void BM_GetQuarnPolicyBlobById(benchmark::State& state) {
  UseBackend(state);
  Fill();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(BrimoLib::GetQuarnPolicyBlobById("id-" + std::to_string(i++ % kPolicies)));
}

void BM_GetDefaultPolicyBlob(benchmark::State& state) {
  UseBackend(state);
  Fill();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(BrimoLib::GetDefaultPolicyBlob("ds:///vol/" + std::to_string(i++ % kPolicies)));
}

void BM_GetDbHash(benchmark::State& state) {
  UseBackend(state);
  Fill();
  for (auto _ : state) benchmark::DoNotOptimize(BrimoLib::GetDbHash());
  // Counts the 1,000 policies and the 1,000 datastores, 2,000 items for each hash.
  state.SetItemsProcessed(state.iterations() * 2 * kPolicies);
}

// Shared by all registrations, so each operation is measured with argument 1 and then 0, the value
// UseBackend reads through state.range(0).
void Backends(benchmark::internal::Benchmark* b) { b->ArgName("configStore")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond); }

BENCHMARK(BM_AddPolicyInfo)->Apply(Backends);
BENCHMARK(BM_ListPolicyInfo)->Apply(Backends);
BENCHMARK(BM_GetQuarnPolicyBlobByName)->Apply(Backends);
BENCHMARK(BM_GetQuarnPolicyBlobById)->Apply(Backends);
BENCHMARK(BM_GetDefaultPolicyBlob)->Apply(Backends);
BENCHMARK(BM_GetDbHash)->Apply(Backends);

}  // namespace

BENCHMARK_MAIN();
