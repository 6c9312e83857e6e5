// Every Garvo test starts from a clean simulated host and a table with all switches off.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "garvo/FeatureList.h"
#include "sim/SimHost.h"

class GarvoTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    Sim::ClearSettings();
    Sim::ClearEvents();
    FeatureList_Reset();
  }

  // Takes a malloc'ed text, frees it, and returns its content (or "<null>").
  static std::string Take(char* text) {
    std::string result = text ? text : "<null>";
    std::free(text);
    return result;
  }
};
