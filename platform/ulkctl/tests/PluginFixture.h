// The plug-in on an empty simulated host: settings, journal and host state cleared.
#pragma once

#include <gtest/gtest.h>

#include "sim/SimHost.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnPluginSim.h"

namespace UlkCtlTest {

class PluginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
    UlkCtl::Quarn::SimHost::Reset();
    plugin = UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
  }

  Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin;
};

}  // namespace UlkCtlTest
