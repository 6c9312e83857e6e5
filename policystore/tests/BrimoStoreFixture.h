// One fixture for every policy-store test: a fresh scratch folder for the configuration
// store and the host configuration file, the back-end switch set as the test asks, and
// builders for records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brimo/BrimoLib.h"
#include "garvo/FeatureList.h"
#include "sim/SimHost.h"

namespace BrimoTest {

using KivoBrimo::BrimoDatastoreInfo;
using KivoBrimo::BrimoPolicyBlob;
using KivoBrimo::BrimoPolicyInfo;

// Serves both as a template argument for tests of one back-end and as the parameter of tests that
// run on each.
enum class Backend { ConfigStore, ConfigFile };

inline const char* BackendName(Backend backend) {
  return backend == Backend::ConfigStore ? "ConfigStore" : "ConfigFile";
}

inline BrimoPolicyInfo Policy(const std::string& name, const std::string& id, int64_t generation = 1,
                              std::vector<BrimoPolicyBlob> blobs = {}, const std::string& description = "d") {
  BrimoPolicyInfo policy;
  policy.policyName = name;
  policy.policyId = id;
  policy.policyDescription = description;
  policy.generationNumber = generation;
  policy.policyBlobs = std::move(blobs);
  return policy;
}

// The record holds the body first and the namespace second, the reverse of this builder's
// parameters. Both are strings, so a swap would compile unnoticed.
inline BrimoPolicyBlob Blob(const std::string& dsNamespace, const std::string& body) {
  return BrimoPolicyBlob{body, dsNamespace};
}

inline BrimoDatastoreInfo Datastore(const std::string& url, const std::string& dsNamespace,
                                    const std::string& defaultPolicyId) {
  return BrimoDatastoreInfo{url, dsNamespace, defaultPolicyId};
}

// Records compare field by field here; the records themselves define no equality.
inline std::string Describe(const BrimoPolicyBlob& blob) {
  return "{" + blob.dsNamespace + ":" + blob.policyBlob + "}";
}
// Gives for example "ok|p1|d|2{NFS:n1}": name, id, description and generation, then each body in
// stored order.
inline std::string Describe(const BrimoPolicyInfo& policy) {
  std::string text = policy.policyName + "|" + policy.policyId + "|" + policy.policyDescription + "|" +
                     std::to_string(policy.generationNumber);
  for (const BrimoPolicyBlob& blob : policy.policyBlobs) text += Describe(blob);
  return text;
}
inline std::string Describe(const BrimoDatastoreInfo& datastore) {
  return datastore.datastoreUrl + "|" + datastore.dsNamespace + "|" + datastore.defaultPolicyId;
}
// Has to follow the overloads for single records: their types live in another namespace, so
// argument-dependent lookup would not find a Describe declared further down.
template <typename Record>
std::vector<std::string> Describe(const std::vector<Record>& records) {
  std::vector<std::string> texts;
  for (const Record& record : records) texts.push_back(Describe(record));
  return texts;
}

class StoreFixture {
 protected:
  // Settings, events and feature state outlast a single test, so they are cleared before the new
  // paths are set.
  void SetUpStore(Backend backend) {
    Sim::ClearSettings();
    Sim::ClearEvents();
    FeatureList_Reset();
    // A writable array, because mkdtemp puts the real name in place of the X characters.
    char pattern[] = "/tmp/brimo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
    Sim::SetSetting("scratchDir", _dir);
    Sim::SetSetting("telmic.path", _dir + "/telmic.db");
    Sim::SetSetting("ulkctl.configFile.path", _dir + "/host-config");
    SelectBackend(backend);
  }
  void TearDownStore() {
    std::system(("rm -rf '" + _dir + "'").c_str());
    Sim::ClearSettings();
    FeatureList_Reset();
  }

  // Can be called in the middle of a test: it changes the switch only and leaves the data of both
  // back-ends alone.
  void SelectBackend(Backend backend) {
    Sim::SetSetting("garvo.feature.62", backend == Backend::ConfigStore ? "1" : "0");
  }

  // A file that does not exist yet reads as an empty text.
  std::string ConfigFileText() const {
    std::ifstream in(_dir + "/host-config", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // text is written out before the next call reads it.
  void PlantConfigFile(const std::string& text) const {
    std::ofstream(_dir + "/host-config", std::ios::binary | std::ios::trunc) << text;
  }

  std::string _dir;
};

// For tests that run against one back-end.
template <Backend kBackend>
class SingleBackendTest : public ::testing::Test, public StoreFixture {
 protected:
  void SetUp() override { SetUpStore(kBackend); }
  void TearDown() override { TearDownStore(); }
};

// For tests that every back-end must pass.
class EveryBackendTest : public ::testing::TestWithParam<Backend>, public StoreFixture {
 protected:
  void SetUp() override { SetUpStore(GetParam()); }
  void TearDown() override { TearDownStore(); }
};

// GoogleTest appends this to the test name and accepts only letters, digits and underscores there.
inline std::string ParamName(const ::testing::TestParamInfo<Backend>& info) { return BackendName(info.param); }

}  // namespace BrimoTest
