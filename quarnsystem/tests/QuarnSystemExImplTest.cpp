/*
 * Covers the managed object without a directory or daemon: its logger name, reported type and
 * reference id, the methods it refuses, and its lifetime under reference counting. The refused
 * methods are called through a table of lambdas that share a few result references, so one check
 * at the end covers them together.
 */
#include "QuarnSystemExImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(QuarnSystemExImpl, LogsUnderItsIdAndHasTheInterfacesType) {
   Halvek::Ref<QuarnSystemExImpl> object = new QuarnSystemExImpl("quarnSystemEx");
   EXPECT_EQ(object->GetLogger()->GetName(), "quarnSystemEx");
   EXPECT_EQ(object->_GetType(), Brask::GetMoType<Ostra::Host::QuarnSystemEx>());
   EXPECT_EQ(object->_GetRef()->GetId(), "quarnSystemEx");
}

TEST(QuarnSystemExImpl, MethodsTheDaemonServesAreRefusedAndLeaveTheResultUnset) {
   Halvek::Ref<QuarnSystemExImpl> object = new QuarnSystemExImpl("quarnSystemEx");
   // The results start empty, so a method that assigned one before throwing would be caught by the
   // checks after the loop.
   Halvek::Ref<Brask::MoRef> task;
   Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo> runtimeInfo;
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::ClusterStatus>> statuses;
   Halvek::Ref<Brask::Array<std::string>> names = new Brask::Array<std::string>();
   // Null arguments are passed on purpose where allowed: the refusal has to come as
   // NotImplemented, without the arguments being used first.
   const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"WipeDisk", [&] { object->WipeDisk(names.GetPtr(), task); }},
      {"QuarnEnterMaintenanceMode", [&] { object->QuarnEnterMaintenanceMode(nullptr, 600, task); }},
      {"UnmountDiskMappingEx", [&] { object->UnmountDiskMappingEx(nullptr, nullptr, Halvek::Optional<int>(), task); }},
      {"GetQuarnRuntimeInfo", [&] { object->GetQuarnRuntimeInfo(runtimeInfo); }},
      {"QueryHostStatusEx", [&] { object->QueryHostStatusEx(nullptr, statuses); }},
      {"RefreshQuarnSystem", [&] { object->RefreshQuarnSystem(); }},
   };
   for (const auto& call : calls) {
      EXPECT_THROW(call.second(), Brask::Fault::NotImplemented::Exception) << call.first;
   }
   EXPECT_FALSE(task);
   EXPECT_FALSE(runtimeInfo);
   EXPECT_FALSE(statuses);
}

TEST(QuarnSystemExImpl, ReleasingTheLastReferenceDestroysIt) {
   Halvek::Ref<QuarnSystemExImpl> object = new QuarnSystemExImpl("quarnSystemEx-2");
   EXPECT_EQ(object->GetRefCount(), 1);
   // Drops the only reference, so the destructor runs here, inside the test, and not at scope
   // exit.
   object = nullptr;
}

} // namespace
