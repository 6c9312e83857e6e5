// The object services' process-wide state back to that of a fresh process, for tests that run
// one after another in one process.
#pragma once

#include "ObjectPolicyCache.h"
#include "PyNorvexUtil.h"
#include "QuarnObjectStateMonitor.h"
#include "norvex/NorvexTest.h"

namespace QuarnTest {

// The directory first, so that no event of an old subscription reaches a freed watch record.
inline void ResetObjectServices() {
   Norvex::Test::Reset();
   ObjectPolicyCache::Get().ResetForTest();
   QuarnObjectStateMonitor::GetInstance()->ResetForTest();
   Quarn::PyNorvexUtil::ResetLoggerForTest();
}

} // namespace QuarnTest
