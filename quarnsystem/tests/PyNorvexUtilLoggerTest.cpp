/*
 * Checks that the utility's logger slot is filled once: null leaves it open, the first real logger
 * takes it with one reference, and later calls change nothing.
 */
#include <gtest/gtest.h>

#include "PyNorvexUtil.h"

namespace {

using Halvek::Service::Logger;

TEST(PyNorvexUtilLogger, TheFirstLoggerStaysAndALaterOneIsNotKept) {
   Halvek::Ref<Logger> first = Logger::CreateLogger(nullptr, "unitFirst");
   Halvek::Ref<Logger> second = Logger::CreateLogger(nullptr, "unitSecond");
   const int firstCount = first->GetRefCount();
   const int secondCount = second->GetRefCount();
   // Needs a process in which no logger has been kept yet, or the null check below fails.
   Quarn::PyNorvexUtil::SetLogger(nullptr);
   EXPECT_EQ(Quarn::PyNorvexUtil::GetLogger(), nullptr);
   Quarn::PyNorvexUtil::SetLogger(first.GetPtr());
   EXPECT_EQ(Quarn::PyNorvexUtil::GetLogger(), first.GetPtr());
   EXPECT_EQ(first->GetRefCount(), firstCount + 1);
   Quarn::PyNorvexUtil::SetLogger(second.GetPtr());
   Quarn::PyNorvexUtil::SetLogger(nullptr);
   EXPECT_EQ(Quarn::PyNorvexUtil::GetLogger(), first.GetPtr());
   EXPECT_EQ(second->GetRefCount(), secondCount);
}

} // namespace
