/*
 * Clears quarnSystemExObject after start-up and checks how functions answer without it. Some fail
 * with NotSupported, one still gives a result, and only one of those that fail logs the missing
 * object.
 */
#include "ModuleFixture.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

TEST_F(ModuleFixture, WithoutTheObjectServicesTheRuntimeQueryIsNotSupportedButTheSummaryAnswers) {
   quarnSystemExObject = nullptr;
   EXPECT_EQ(Call("QueryClusterRuntimeInfo", PyTuple_New(0)), nullptr);
   EXPECT_EQ(TakeErrorText(), "trisk.fault.NotSupported");
   PyObject* summary = Call("QuerySyncingQuarnObjectsSummary", Py_BuildValue("(O)", Py_None));
   ASSERT_NE(summary, nullptr) << TakeErrorText();
   Py_DECREF(summary);
   // Two arguments are one too many for both functions. The expected text shows that
   // QueryClusterRuntimeInfo checks the argument count before it reports the missing object.
   for (const char* name : {"QueryClusterRuntimeInfo", "QuerySyncingQuarnObjectsSummary"}) {
      EXPECT_EQ(Call(name, Py_BuildValue("(OO)", Py_None, Py_None)), nullptr);
      EXPECT_NE(TakeErrorText().find("at most 1 argument"), std::string::npos) << name;
   }
   // The slots stay at 0 even after the successful summary, so these two functions do not take
   // part in the call counting.
   for (int slot = 0; slot < kApiCallCounterCount; ++slot) {
      EXPECT_EQ(apiCallCounters[slot].load(), 0) << slot;
   }
}

TEST_F(ModuleFixture, WithoutTheObjectServicesOnlyTheObjectsPageLogsWhatIsMissing) {
   quarnSystemExObject = nullptr;
   EXPECT_EQ(Call("GetAssociatedObjects", Py_BuildValue("(sOOO)", "gold", Py_None, Py_None, Py_None)), nullptr);
   EXPECT_EQ(TakeErrorText(), "trisk.fault.NotSupported");
   const auto missing = log->Find("quarnSystemEx not initialized");
   ASSERT_EQ(missing.size(), 1u);
   EXPECT_EQ(missing[0].text, "PyGetAssociatedObjects quarnSystemEx not initialized");
   EXPECT_EQ(missing[0].level, 3);
   EXPECT_EQ(Call("GetAssociatedBrimoProfile", Py_BuildValue("([s])", "0b1ec700-0000-4000-8000-000000000001")),
             nullptr);
   EXPECT_EQ(TakeErrorText(), "trisk.fault.NotSupported");
   // The count is still 1 after the second function, so its refusal added no line of its own.
   EXPECT_EQ(Lines("quarnSystemEx not initialized"), 1u);
}

} // namespace
} // namespace QuarnTest
