/*
 * Checks how the decommission mode is chosen: from a maintenance spec if it names one, else from
 * the host's advanced option, with node count and witness role limiting the outcome. A table
 * prepares the simulated host daemon and the node type for a row, calls
 * GetDecommissionModeFromSpec and compares the mode or the fault. A second test calls
 * GetDefaultDecommissionMode directly to check its log and its query. Daemon and settings are
 * shared by the tests, so they have to be reset.
 */
#include "DecomEntries.h"
#include "FaultChecks.h"

#include "mosk/HostDaemon.h"
#include "sim/SimHost.h"

namespace {

using P = Nerra::QuarnSystemUlkProvider;
using Ostra::Quarn::Host::DecommissionMode;

class DecomModeChoiceTest : public QuarnTest::DecomFixture {
protected:
   // The last row of the mode table leaves the node type at witness, which would affect later
   // tests if it were not erased here.
   void TearDown() override {
      Sim::EraseSetting("ulkctl.nodeType");
      Mosk::HostDaemon::Get().Reset();
      DecomFixture::TearDown();
   }
};

// The ways the option query can turn out: no answer registered, a string, a value of another type,
// an empty array, or a fault from the method.
enum class Option { Unset, Text, NotText, NoValues, Failure };

struct ModeRow {
   const char* action;  // null: no spec; "": a spec without a mode
   std::uint32_t nodes;
   bool witness;
   Option option;
   // Given to the daemon for Option::Text alone; for the other kinds it just shows up in the
   // trace.
   const char* optionText;
   int expected;  // a mode, or -1 for InvalidArgument
};

TEST_F(DecomModeChoiceTest, TheModeComesFromTheSpecOrTheHostsDefault) {
   const std::string none = DecommissionMode::OBJECTACTION_NOACTION;
   const std::string ensure = DecommissionMode::OBJECTACTION_ENSUREOBJECTACCESSIBILITY;
   const std::string evacuate = DecommissionMode::OBJECTACTION_EVACUATEALLDATA;
   // On a host that is no witness, a mode named in the spec wins over option and node count, so
   // evacuateAllData is kept even with 1 node. A witness accepts noAction and refuses the other
   // two. Without a mode in the spec, the option's text is matched regardless of case, and unknown
   // or unusable values give EnsureObjectAccessibility. With fewer than 2 nodes, or on a witness,
   // the option yields to NoAction.
   const ModeRow rows[] = {
      {none.c_str(), 4, false, Option::Text, "evacuateAllData", P::NoAction},
      {ensure.c_str(), 4, false, Option::Unset, "", P::EnsureObjectAccessibility},
      {evacuate.c_str(), 1, false, Option::Unset, "", P::EvacuateAllData},
      {"somethingElse", 4, false, Option::Unset, "", -1},
      {none.c_str(), 4, true, Option::Unset, "", P::NoAction},
      {ensure.c_str(), 4, true, Option::Unset, "", -1},
      {evacuate.c_str(), 4, true, Option::Unset, "", -1},
      {nullptr, 4, false, Option::Text, "EVACUATEALLDATA", P::EvacuateAllData},
      {nullptr, 4, false, Option::Text, "noaction", P::NoAction},
      {nullptr, 4, false, Option::Text, "NoAction", P::NoAction},
      {nullptr, 4, false, Option::Text, "ensureObjectAccessibility", P::EnsureObjectAccessibility},
      {nullptr, 4, false, Option::Text, "", P::EnsureObjectAccessibility},
      {nullptr, 4, false, Option::Text, "whatever", P::EnsureObjectAccessibility},
      {nullptr, 4, false, Option::Unset, "", P::EnsureObjectAccessibility},
      {nullptr, 4, false, Option::NoValues, "", P::EnsureObjectAccessibility},
      {nullptr, 4, false, Option::NotText, "", P::EnsureObjectAccessibility},
      {nullptr, 4, false, Option::Failure, "", P::EnsureObjectAccessibility},
      {"", 4, false, Option::Text, "noAction", P::NoAction},
      {nullptr, 1, false, Option::Text, "evacuateAllData", P::NoAction},
      {nullptr, 0, false, Option::Text, "evacuateAllData", P::NoAction},
      {nullptr, 2, false, Option::Text, "evacuateAllData", P::EvacuateAllData},
      {nullptr, 4, true, Option::Text, "evacuateAllData", P::NoAction},
   };
   for (const ModeRow& row : rows) {
      SCOPED_TRACE(std::string(row.action ? row.action : "(no spec)") + " nodes " + std::to_string(row.nodes) +
                   (row.witness ? " witness " : " ") + row.optionText);
      // Answers and failures registered for the previous row would otherwise still be in force.
      Mosk::HostDaemon::Get().Reset();
      Sim::SetSetting("ulkctl.nodeType", row.witness ? "1" : "0");
      Halvek::Ref<Brask::DataArray<Ostra::Option::OptionValue>> values = new Brask::DataArray<Ostra::Option::OptionValue>();
      Halvek::Ref<Ostra::Option::OptionValue> value = new Ostra::Option::OptionValue();
      value->key = "QUARN.DefaultHostDecommissionMode";
      if (row.option == Option::Text) {
         value->value = new Brask::Primitive<std::string>(row.optionText);
      } else if (row.option == Option::NotText) {
         value->value = new Brask::Primitive<int>(3);
      }
      if (row.option != Option::NoValues) {
         values->Append(value.GetPtr());
      }
      if (row.option != Option::Unset) {
         Mosk::HostDaemon::Get().SetAnswer("ha-adv-options", "queryOptions", values.GetPtr());
      }
      // The fault of the query is not passed on to the caller: the expected result is the same
      // fallback mode as for a missing option.
      if (row.option == Option::Failure) {
         Halvek::Ref<Brask::Fault::SystemError> error = new Brask::Fault::SystemError();
         error->reason = "no options";
         Mosk::HostDaemon::Get().FailMethod("queryOptions", error.GetPtr());
      }
      Halvek::Ref<Ostra::Host::MaintenanceSpec> spec;
      // This gives three shapes: a null spec, a spec whose quarnMode stays null, and a spec with
      // an action. The first two lead to the host's default.
      if (row.action != nullptr) {
         spec = new Ostra::Host::MaintenanceSpec();
         if (row.action[0] != '\0') {
            spec->quarnMode = new DecommissionMode();
            spec->quarnMode->objectAction = row.action;
         }
      }
      // None is not an expected mode in the table, so a call that leaves the variable untouched
      // fails the comparison.
      P::HostDecommissionMode mode = P::None;
      Halvek::Ref<Brask::MethodFault> fault = QuarnTest::FaultOf(
         [&] { P::GetDecommissionModeFromSpec(spec.GetPtr(), row.nodes, mode, provider->GetLogger()); });
      if (row.expected < 0) {
         EXPECT_NE(dynamic_cast<Brask::Fault::InvalidArgument*>(fault.GetPtr()), nullptr);
      } else {
         EXPECT_EQ(fault, nullptr);
         EXPECT_EQ(mode, row.expected);
      }
   }
}

TEST_F(DecomModeChoiceTest, AnUnreadableOptionIsLoggedAndTheDerivedModeToo) {
   Halvek::Ref<Brask::Fault::SystemError> error = new Brask::Fault::SystemError();
   Mosk::HostDaemon::Get().FailMethod("queryOptions", error.GetPtr());
   P::HostDecommissionMode mode = P::None;
   // Called without FaultOf, so a fault that escaped would fail the test.
   P::GetDefaultDecommissionMode(mode, provider->GetLogger());
   EXPECT_EQ(mode, P::EnsureObjectAccessibility);
   EXPECT_EQ(Lines("Failed to read advanced config option for default decommission mode"), 1u);
   EXPECT_EQ(Lines("Decommission mode derived: Ensure Accessibility"), 1u);
   const auto calls = Mosk::HostDaemon::Get().GetCalls("queryOptions");
   ASSERT_EQ(calls.size(), 1u);
   EXPECT_EQ(calls[0].id, "ha-adv-options");
}

} // namespace
