/*
 * Drives the simulated ZEPH interface from a text fixture. UseFixture writes the host description
 * to a scratch file and points the "zeph.fixture" setting at it; the tests then look up the
 * module, walk to child nodes by name, list instances and read output through type descriptions.
 * Objects returned by the interface must be released by the caller, and Balance checks this from
 * the event log. Other tests cover injected failures, wrong parameters, malformed fixtures and
 * stray releases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "GarvoFixture.h"
#include "garvo/Zeph.h"
#include "garvo/ZephHost.h"
#include "sim/SimHost.h"

namespace {

class ZephTreeTest : public GarvoTest {
 protected:
  void UseFixture(const std::string& text) {
    std::string path = Sim::ScratchDir() + "/zeph-fixture.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(path) << text;
    Sim::SetSetting("zeph.fixture", path);
  }

  static ZEPH_ParamList* Params(std::initializer_list<const char*> values) {
    ZEPH_ParamList* params = nullptr;
    // The list has room for ten values, and the caller has to destroy it.
    EXPECT_EQ(ZEPH_ParamListCreate(1, 10, &params), 0);
    for (const char* value : values) EXPECT_EQ(ZEPH_ParamListPushString(params, value), 0);
    return params;
  }

  // Events starting with '+' count up and those with '-' count down; other events, such as error
  // reports, are ignored. Zero means that each logged creation has a matching release.
  static int Balance() {
    int balance = 0;
    for (const Sim::Event& e : Sim::Events("zeph")) {
      if (e.text[0] == '+') ++balance;
      if (e.text[0] == '-') --balance;
    }
    return balance;
  }

  static ZEPH_NodeID Child(ZEPH_ModuleID module, ZEPH_NodeID parent, const char* name) {
    ZEPH_NodeID child = 0;
    EXPECT_EQ(ZEPH_ChildNodeLookup(module, parent, name, &child), 0) << name;
    return child;
  }

  // Searches one level only. For a field inside a nested struct, callers search again in the type
  // of the outer field.
  static const ZEPH_Field* Field(const ZEPH_Type* type, const char* name) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
      if (std::strcmp(type->fields[i].name, name) == 0) return &type->fields[i];
    }
    return nullptr;
  }
};

// Disk lines give name, type and an optional capacity. Component lines give disk, list, name,
// state and uuid, so c2 has state 7.
const char kHost[] =
    "# one capacity disk, one cache disk\n"
    "disk d1 capacity 1000\n"
    "disk d2 cache\n"
    "component d1 components c1 10 uuid-1\n"
    "component d1 recoveredComponents c2 7 uuid-2\n";

TEST_F(ZephTreeTest, WithoutFixtureThereIsOnlyTheModuleDirectory) {
  ZEPH_NodeInfo* root = nullptr;
  ASSERT_EQ(ZEPH_NodeInfoLookup(0, 0, &root), 0);
  EXPECT_EQ(root->flags, 0u);
  ZEPH_NodeID modules = Child(0, 0, "ulkModules");
  ZEPH_NodeInfo* directory = nullptr;
  ASSERT_EQ(ZEPH_NodeInfoLookup(0, modules, &directory), 0);
  EXPECT_TRUE(directory->flags & ZEPH_NODE_MODULE_DIRECTORY);
  ZEPH_ModuleID module = 0;
  // The module comes from the fixture, so without one its name is not found, while the root and
  // the directory still exist.
  EXPECT_EQ(ZEPH_GetModuleIDForModule("tarsk", &module), 0x0bad0003);
  ZEPH_NodeInfoRelease(directory);
  ZEPH_NodeInfoRelease(root);
  EXPECT_EQ(Balance(), 0);
}

TEST_F(ZephTreeTest, ReadsDisksComponentsAndTheirInformation) {
  UseFixture(kHost);
  ZEPH_ModuleID tarsk = 0;
  ASSERT_EQ(ZEPH_GetModuleIDForModule("tarsk", &tarsk), 0);
  ZEPH_NodeID disks = Child(tarsk, ZEPH_MODULE_TOP_NODE, "disks");
  // This one list is reused for every read below. It grows and shrinks like a stack as the test
  // moves between levels.
  ZEPH_ParamList* params = Params({"tarsk"});
  ZEPH_InstanceList* names = nullptr;
  ASSERT_EQ(ZEPH_GetInstanceListAlloc(tarsk, disks, params, &names), 0);
  ASSERT_EQ(names->count, 2u);
  EXPECT_STREQ(names->names[0], "d1");
  EXPECT_STREQ(names->names[1], "d2");
  ZEPH_InstanceListFree(names);

  ZEPH_NodeID diskInfo = Child(tarsk, disks, "info");
  ZEPH_NodeInfo* info = nullptr;
  ASSERT_EQ(ZEPH_NodeInfoLookup(tarsk, diskInfo, &info), 0);
  // The node information gives only the output size; the type has to be fetched by a separate call
  // and released on its own.
  EXPECT_EQ(info->outputType, nullptr);
  ZEPH_Type* type = nullptr;
  ASSERT_EQ(ZEPH_LookupOutputTypeOfGet(tarsk, diskInfo, &type), 0);
  EXPECT_EQ(type->size, info->outputSize);
  const ZEPH_Field* typeField = Field(type, "type");
  ASSERT_NE(typeField, nullptr);
  std::vector<char> buffer(info->outputSize);
  // The list is now "tarsk", "d2", the depth that disk information needs.
  ASSERT_EQ(ZEPH_ParamListPushString(params, "d2"), 0);
  ASSERT_EQ(ZEPH_Get(tarsk, diskInfo, params, buffer.data(), info->outputSize), 0);
  EXPECT_STREQ(buffer.data() + typeField->offset, "cache");
  // One byte short is refused as a whole; output is not cut to fit.
  EXPECT_EQ(ZEPH_Get(tarsk, diskInfo, params, buffer.data(), info->outputSize - 1), 0x0bad0006);
  ZEPH_TypeRelease(type);
  ZEPH_NodeInfoRelease(info);

  // Replaces "d2" with "d1", because the components hang below the first disk.
  ASSERT_EQ(ZEPH_ParamListPop(params), 0);
  ASSERT_EQ(ZEPH_ParamListPushString(params, "d1"), 0);
  ZEPH_NodeID recovered = Child(tarsk, disks, "recoveredComponents");
  ASSERT_EQ(ZEPH_GetInstanceListAlloc(tarsk, recovered, params, &names), 0);
  ASSERT_EQ(names->count, 1u);
  EXPECT_STREQ(names->names[0], "c2");
  ZEPH_InstanceListFree(names);

  ZEPH_NodeID recoveredInfo = Child(tarsk, recovered, "info");
  ASSERT_EQ(ZEPH_LookupOutputTypeOfGet(tarsk, recoveredInfo, &type), 0);
  const ZEPH_Field* recovery = Field(type, "recovery");
  ASSERT_NE(recovery, nullptr);
  const ZEPH_Field* header = Field(recovery->type, "header");
  ASSERT_NE(header, nullptr);
  const ZEPH_Field* state = Field(header->type, "state");
  ASSERT_NE(state, nullptr);
  std::vector<char> component(type->size);
  ASSERT_EQ(ZEPH_ParamListPushString(params, "c2"), 0);
  ASSERT_EQ(ZEPH_Get(tarsk, recoveredInfo, params, component.data(), type->size), 0);
  uint32_t value;
  // Each offset is relative to its enclosing struct, so they are added: 8 + 8 + 4 = 20. memcpy
  // avoids reading a uint32_t through a char buffer.
  std::memcpy(&value, component.data() + recovery->offset + header->offset + state->offset, 4);
  EXPECT_EQ(value, 7u);
  EXPECT_STREQ(component.data() + Field(type, "uuid")->offset, "uuid-2");
  ZEPH_TypeRelease(type);
  ZEPH_ParamListDestroy(params);
  EXPECT_EQ(Balance(), 0);
}

TEST_F(ZephTreeTest, OmittedFieldsLeaveTheTypeDescription) {
  // The header is a nested type, so the second line checks that omission also works below the top
  // level, while version stays.
  UseFixture(std::string(kHost) + "omit TarskComponentInfo uuid\nomit TarskComponentHeader state\n");
  ZEPH_ModuleID tarsk = 0;
  ASSERT_EQ(ZEPH_GetModuleIDForModule("tarsk", &tarsk), 0);
  ZEPH_NodeID components = Child(tarsk, Child(tarsk, ZEPH_MODULE_TOP_NODE, "disks"), "components");
  ZEPH_Type* type = nullptr;
  ASSERT_EQ(ZEPH_LookupOutputTypeOfGet(tarsk, Child(tarsk, components, "info"), &type), 0);
  EXPECT_EQ(Field(type, "uuid"), nullptr);
  const ZEPH_Field* header = Field(type, "header");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(Field(header->type, "state"), nullptr);
  EXPECT_NE(Field(header->type, "version"), nullptr);
  ZEPH_TypeRelease(type);
}

TEST_F(ZephTreeTest, InjectedFailuresReturnTheChosenStatus) {
  UseFixture(kHost);
  // "at" picks the call that fails and "status" what it returns: the first lookup succeeds and the
  // second gives 0x0bad0004.
  Sim::SetSetting("zeph.ZEPH_NodeInfoLookup.at", "2");
  Sim::SetSetting("zeph.ZEPH_NodeInfoLookup.status", "0x0bad0004");
  ZEPH_NodeInfo* info = nullptr;
  ASSERT_EQ(ZEPH_NodeInfoLookup(0, 0, &info), 0);
  ZEPH_NodeInfoRelease(info);
  EXPECT_EQ(ZEPH_NodeInfoLookup(0, 0, &info), 0x0bad0004);
  // info still held the released pointer, so null proves that the failing call overwrote it.
  EXPECT_EQ(info, nullptr);
  Sim::SetSetting("zeph.ZEPH_Get", "1");
  ZEPH_ParamList* params = Params({"tarsk", "d1"});
  char buffer[256];
  // A plain "1" fails the next call with the general status 0x0bad0001, and the one after works.
  EXPECT_EQ(ZEPH_Get(7, 5002, params, buffer, sizeof buffer), 0x0bad0001);
  EXPECT_EQ(ZEPH_Get(7, 5002, params, buffer, sizeof buffer), 0);
  ZEPH_ParamListDestroy(params);
}

TEST_F(ZephTreeTest, RefusesWrongParametersAndUnknownInstances) {
  UseFixture(kHost);
  char buffer[256];
  ZEPH_ParamList* tooFew = Params({"tarsk"});
  // 7 is the module and 5002 is kDiskInfo in the layout table. One parameter is too few there,
  // since the disk name is missing.
  EXPECT_EQ(ZEPH_Get(7, 5002, tooFew, buffer, sizeof buffer), 0x0bad0007);
  ZEPH_ParamList* unknown = Params({"tarsk", "d9"});
  EXPECT_EQ(ZEPH_Get(7, 5002, unknown, buffer, sizeof buffer), 0x0bad0003);
  ZEPH_InstanceList* names = nullptr;
  // Two parameters are the right number for the component list, so the check gets as far as
  // looking for disk d9.
  EXPECT_EQ(ZEPH_GetInstanceListAlloc(7, 5003, unknown, &names), 0x0bad0003);
  // 5002 has output but is not an instance list, so it is refused before its parameters are looked
  // at.
  EXPECT_EQ(ZEPH_GetInstanceListAlloc(7, 5002, tooFew, &names), 0x0bad0007);
  ZEPH_NodeID child = 0;
  EXPECT_EQ(ZEPH_ChildNodeLookup(7, 5001, "nothing", &child), 0x0bad0003);
  ZEPH_ParamList* bad = nullptr;
  // Version 2 is refused; the other lists here are created with version 1.
  EXPECT_EQ(ZEPH_ParamListCreate(2, 10, &bad), 0x0bad0007);
  ZEPH_ParamList* small = nullptr;
  ASSERT_EQ(ZEPH_ParamListCreate(1, 1, &small), 0);
  EXPECT_EQ(ZEPH_ParamListPushString(small, "a"), 0);
  // The list was created with room for one value, so the second push hits the limit.
  EXPECT_EQ(ZEPH_ParamListPushString(small, "b"), 0x0bad0006);
  EXPECT_EQ(ZEPH_ParamListPop(small), 0);
  // The first pop emptied the list, and popping an empty one is a parameter error.
  EXPECT_EQ(ZEPH_ParamListPop(small), 0x0bad0007);
  ZEPH_ParamListDestroy(small);
  ZEPH_ParamListDestroy(tooFew);
  ZEPH_ParamListDestroy(unknown);
  EXPECT_EQ(Balance(), 0);
}

TEST_F(ZephTreeTest, MalformedFixtureFailsEveryRead) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {{"disk d1\n", "line 1: disk <name> <type> [<capacity>]"},
               {"disk d1 capacity\ncomponent d2 components c 10 u\n", "line 2: unknown disk d2"},
               {"disk d1 capacity\ncomponent d1 other c 10 u\n", "line 2: unknown list other"},
               {"disk d1 capacity\ncomponent d1 components c -1 u\n", "line 2: state"},
               {"frobnicate\n", "line 1: unknown line"}};
  for (const Case& c : cases) {
    Garvo::Zeph::HostTree tree;
    std::string error;
    EXPECT_FALSE(Garvo::Zeph::ParseFixture(c.text, tree, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  // Through the interface the parser's text is reduced to a status: 0x0bad0001 for a malformed
  // fixture, 0x0bad000a for one that cannot be opened.
  UseFixture("frobnicate\n");
  ZEPH_ModuleID module = 0;
  EXPECT_EQ(ZEPH_GetModuleIDForModule("tarsk", &module), 0x0bad0001);
  Sim::SetSetting("zeph.fixture", Sim::ScratchDir() + "/no-such-file");
  EXPECT_EQ(ZEPH_GetModuleIDForModule("tarsk", &module), 0x0bad000a);
}

TEST_F(ZephTreeTest, ReleasingAnUnknownObjectIsReported) {
  // This object never came from a lookup, so releasing it is logged and its uninitialised fields
  // do not matter. Releasing null logs nothing, which is why one event is expected.
  ZEPH_NodeInfo stray;
  ZEPH_NodeInfoRelease(&stray);
  ZEPH_NodeInfoRelease(nullptr);
  std::vector<Sim::Event> events = Sim::Events("zeph");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "release of an unknown nodeInfo");
}

}  // namespace
