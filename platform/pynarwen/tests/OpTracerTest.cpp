/*
 * Captures the log while two tracers enter and leave their scopes, then checks which lines they
 * wrote, at what level and under which operation id.
 */
#include "pynarwen/OpTracer.h"

#include "halvek/LogContext.h"
#include "halvek/LogSink.h"

#include <gtest/gtest.h>

namespace {

TEST(OpTracer, TracesTheEndOfTheOperationAndOptionallyItsStartAndOpId) {
   Halvek::Ref<Halvek::Service::CaptureLogSink> log = new Halvek::Service::CaptureLogSink();
   Halvek::Service::AddLogSink(log.GetPtr());
   Halvek::Ref<Halvek::Service::Logger> logger = Halvek::Service::Logger::CreateLogger(nullptr, "TracerTest");
   // High enough to let through the lines of levels 5 and 6 expected below.
   logger->SetLevel(7);
   {
      // With -1 as the level, the line is expected at level 6.
      PyNarwen::OpTracer trace(logger.GetPtr(), "InitQuarnSystemUlkProvider", -1, false, false);
   }
   {
      PyNarwen::OpIdOnStack outer("", "op-3");
      // The operation's name becomes the prefix: "Refresh" inside "op-3" gives "Refresh-op-3".
      PyNarwen::OpTracer trace(logger.GetPtr(), "Refresh", 5, true, true);
      EXPECT_EQ(PyNarwen::OpIdOnStack::GetOpId(), "Refresh-op-3");
   }
   // Read only after both blocks have closed, because the "done" lines are written as the tracers
   // end.
   Halvek::Service::RemoveLogSink(log.GetPtr());
   auto done = log->Find("InitQuarnSystemUlkProvider done in ");
   ASSERT_EQ(done.size(), 1u);
   EXPECT_EQ(done[0].level, 6);
   EXPECT_TRUE(log->Find("InitQuarnSystemUlkProvider started").empty());
   auto started = log->Find("Refresh started");
   ASSERT_EQ(started.size(), 1u);
   EXPECT_EQ(started[0].level, 5);
   EXPECT_EQ(started[0].opId, "Refresh-op-3");
   EXPECT_EQ(log->Find("Refresh done in ").size(), 1u);
}

} // namespace
