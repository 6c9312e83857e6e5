#include "pynarwen/ModuleCall.h"
#include "pynarwen/PyNarwen.h"

#include "brask/Brask.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using PyNarwen::Counted;
using PyNarwen::ModuleCall;
using PyNarwen::WaitForModuleCalls;

constexpr std::chrono::milliseconds kAtOnce{0};
// A bound on the wait for another thread's call to leave, not a pause.
constexpr std::chrono::milliseconds kCallLeaves{10000};

int gCalls = 0;
bool gCountedWhileInside = false;

PyObject* Function(PyObject*, PyObject*) {
   ++gCalls;
   gCountedWhileInside = !WaitForModuleCalls(kAtOnce);
   Py_RETURN_NONE;
}

// Each test runs in an interpreter of its own, whose exit ends the calls.
class ModuleCallTest : public ::testing::Test {
protected:
   void SetUp() override {
      Py_InitializeEx(0);
      ASSERT_TRUE(PyNarwenLib_Init());
      gCalls = 0;
      gCountedWhileInside = false;
   }
   void TearDown() override {
      PyNarwen::ResetModuleCallsForTest();
      ASSERT_EQ(Py_FinalizeEx(), 0);
   }
};

TEST_F(ModuleCallTest, ACallIsCountedWhileItRuns) {
   PyObject* result = Counted<&Function>::Call(nullptr, nullptr);
   EXPECT_EQ(result, Py_None);
   Py_XDECREF(result);
   EXPECT_EQ(gCalls, 1);
   EXPECT_TRUE(gCountedWhileInside);
   EXPECT_TRUE(WaitForModuleCalls(kAtOnce));
}

TEST_F(ModuleCallTest, ACallAfterTheExitBeganIsRefusedWithTheShuttingDownFault) {
   { ModuleCall first; }  // the interpreter's first call arms its exit
   PyNarwen::EndModuleCalls();
   EXPECT_EQ(Counted<&Function>::Call(nullptr, nullptr), nullptr);
   EXPECT_EQ(gCalls, 0);
   Halvek::Ref<Brask::MethodFault> fault = PyNarwen_GetFault();
   auto* systemError = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(systemError, nullptr);
   EXPECT_EQ(systemError->reason, "The service is shutting down");
}

TEST_F(ModuleCallTest, TheWaitEndsAtItsBoundOrOnceTheCallsInFlightHaveLeft) {
   { ModuleCall first; }  // the interpreter's exit is armed on the thread that holds the lock
   std::promise<void> inside;
   std::promise<void> release;
   std::thread caller([&] {
      ModuleCall call;
      inside.set_value();
      release.get_future().wait();
   });
   inside.get_future().wait();
   EXPECT_FALSE(WaitForModuleCalls(kAtOnce));
   release.set_value();
   EXPECT_TRUE(WaitForModuleCalls(kCallLeaves));
   caller.join();
}

// A thread that the interpreter ends is unwound through its call, which then counts no more.
TEST_F(ModuleCallTest, ACallWhoseThreadIsEndedLeaves) {
   ModuleCall armed;  // the interpreter's exit is armed on the thread that holds the lock
   pthread_t thread;
   ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void*) -> void* {
                   ModuleCall call;
                   pthread_exit(nullptr);
                },
                nullptr),
             0);
   ASSERT_EQ(pthread_join(thread, nullptr), 0);
   EXPECT_FALSE(WaitForModuleCalls(kAtOnce));  // only the armed call is left
}

void DoNothing() {}

// Fills the interpreter's table of exit functions; it is emptied as they run at its exit.
void FillExitTable() {
   while (Py_AtExit(DoNothing) == 0) {
   }
}

TEST(ModuleCallExitTest, TheInterpretersExitEndsTheCallsAndTheNextInterpreterAdmitsThem) {
   // The table full or not before the interpreter's first call.
   const bool fullExitTables[] = {false, true, false};
   for (int round = 0; round < 3; ++round) {
      Py_InitializeEx(0);
      ASSERT_TRUE(PyNarwenLib_Init());
      if (fullExitTables[round]) {
         FillExitTable();
      }
      {
         ModuleCall call;
         EXPECT_TRUE(call.Admitted()) << round;
      }
      ASSERT_EQ(Py_FinalizeEx(), 0);
      ModuleCall late;
      EXPECT_FALSE(late.Admitted()) << round;
   }
   PyNarwen::ResetModuleCallsForTest();
}

} // namespace
