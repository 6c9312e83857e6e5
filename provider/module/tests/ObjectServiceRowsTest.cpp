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
   for (const char* name : {"QueryClusterRuntimeInfo", "QuerySyncingQuarnObjectsSummary"}) {
      EXPECT_EQ(Call(name, Py_BuildValue("(OO)", Py_None, Py_None)), nullptr);
      EXPECT_NE(TakeErrorText().find("at most 1 argument"), std::string::npos) << name;
   }
   for (int slot = 0; slot < kApiCallCounterCount; ++slot) {
      EXPECT_EQ(apiCallCounters[slot].load(), 0) << slot;
   }
}

} // namespace
} // namespace QuarnTest
