/*
 * Checks by pointer that start-up gives the object services the module's own logger instance.
 */
#include "ModuleFixture.h"

#include "PyNorvexUtil.h"

namespace QuarnTest {
namespace {

TEST_F(ModuleFixture, StartUpHandsTheModulesLoggerToTheObjectServices) {
   EXPECT_EQ(Quarn::PyNorvexUtil::GetLogger(), Quarn::PyQuarnMOProviderUtil::quarnSystemLogger.GetPtr());
}

} // namespace
} // namespace QuarnTest
