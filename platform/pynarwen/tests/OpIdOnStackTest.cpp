/*
 * Checks that a scope sets the current operation id, builds it from prefix and id, and puts the
 * outer one back however it ends.
 */
#include "pynarwen/OpIdOnStack.h"

#include "halvek/LogContext.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using PyNarwen::OpIdOnStack;

TEST(OpIdOnStack, ScopesNestAndRestoreTheOuterId) {
   // The log context outlives a single test, so an id left by another one is removed first.
   Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
   EXPECT_EQ(OpIdOnStack::GetOpId(), "");
   {
      OpIdOnStack outer("", "op-1");
      EXPECT_EQ(OpIdOnStack::GetOpId(), "op-1");
      EXPECT_EQ(Halvek::Service::GetOpId(), "op-1");
      {
         // A prefix alone becomes the id, without a dash and without the outer id.
         OpIdOnStack inner("refresh", "");
         EXPECT_EQ(OpIdOnStack::GetOpId(), "refresh");
      }
      EXPECT_EQ(OpIdOnStack::GetOpId(), "op-1");
   }
   EXPECT_EQ(OpIdOnStack::GetOpId(), "");
   // The entry must be gone, not left behind with an empty text.
   EXPECT_TRUE(Halvek::Service::CaptureLogContext().empty());
}

TEST(OpIdOnStack, JoinsPrefixAndIdWhenBothAreGiven) {
   OpIdOnStack scope("cb", "op-7");
   EXPECT_EQ(OpIdOnStack::GetOpId(), "cb-op-7");
}

TEST(OpIdOnStack, RestoresWhenAnExceptionPasses) {
   OpIdOnStack outer("", "outer");
   try {
      OpIdOnStack inner("", "inner");
      throw std::runtime_error("boom");
   } catch (const std::runtime_error&) {
   }
   EXPECT_EQ(OpIdOnStack::GetOpId(), "outer");
}

} // namespace
