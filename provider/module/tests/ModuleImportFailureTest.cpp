/*
 * Starts the provider module by hand with simulated failures and checks which of them fail the
 * import and which are only logged. A failing GetQuarnInfo makes StartProviderModule return null
 * with a RuntimeError pending, while a failed log set-up or bridge start still yields a module and
 * leaves one log line. The fixture starts the interpreter but not the module, so a test can set
 * its failure first. A test that gets a module releases it before tear-down finalises Python.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ModuleLifecycle.h"
#include "ModuleProcessReset.h"
#include "ModuleState.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/LogContext.h"
#include "halvek/LogSink.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

class ModuleImportFailure : public ::testing::Test {
protected:
   // The log sink is added before any start-up, so lines logged during the import are captured
   // too.
   void SetUp() override {
      Sim::SetSetting("halvek.threadPool.mode", "manual");
      Sim::SetSetting("halvek.path./var/log", Sim::ScratchDir());
      Sim::SetSetting("halvek.path./etc/corvane/quarn", Sim::ScratchDir());
      log = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(log.GetPtr());
      Py_Initialize();
   }
   // Finalising comes before the reset, because exit cleanup registered by a start-up runs during
   // it and works on the module's state.
   void TearDown() override {
      Halvek::Service::RemoveLogSink(log.GetPtr());
      Py_FinalizeEx();
      ResetModuleProcessState();
   }

   // The RuntimeError text of a failed start-up, cleared.
   static std::string TakeRuntimeError() {
      // Needs a pending error, and must come before PyErr_Fetch, which takes the error away and
      // would leave nothing to match.
      EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_RuntimeError));
      PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
      PyErr_Fetch(&type, &value, &traceback);
      PyObject* text = PyObject_Str(value);
      std::string result = text != nullptr ? PyUnicode_AsUTF8(text) : "";
      Py_XDECREF(text);
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      return result;
   }

   SimDiskHost host;
   Halvek::Ref<Halvek::Service::CaptureLogSink> log;
};

TEST_F(ModuleImportFailure, AKernelControlExceptionFailsTheImportAndALaterImportSucceeds) {
   Sim::SetSetting("ulkctl.GetQuarnInfo", "1");
   Sim::SetSetting("ulkctl.GetQuarnInfo.message", "plug-in not loaded");
   EXPECT_EQ(StartProviderModule(), nullptr);
   // A kernel-control exception has its type name put before the message; the platform exception
   // in the next test gives its message alone.
   EXPECT_EQ(TakeRuntimeError(), "QuarnCtlException: plug-in not loaded");
   EXPECT_FALSE(quarnSystemProvider);
   EXPECT_FALSE(quarnSystemExObject);
   // What came before the provider stays.
   EXPECT_TRUE(Halvek::Service::IsAppInitialized());
   EXPECT_TRUE(quarnSystemLogger);
   // Start-up logs under the operation id "Main"; the empty id shows that it is taken off again on
   // the failure path as well.
   EXPECT_EQ(Halvek::Service::GetOpId(), "");

   // No setting was changed in between: the simulated failure is used up by one call, so this
   // start gets through, on top of the application and logger left by the first.
   PyObject* module = StartProviderModule();
   ASSERT_NE(module, nullptr);
   EXPECT_TRUE(quarnSystemProvider);
   Py_DECREF(module);
}

TEST_F(ModuleImportFailure, APlatformExceptionFailsTheImportWithItsMessage) {
   Sim::SetSetting("ulkctl.GetQuarnInfo", "1");
   // Selects the platform's exception type in place of the kernel-control one, to reach the other
   // error path.
   Sim::SetSetting("ulkctl.GetQuarnInfo.exception", "halvek");
   Sim::SetSetting("ulkctl.GetQuarnInfo.message", "no memory for the plug-in");
   EXPECT_EQ(StartProviderModule(), nullptr);
   EXPECT_EQ(TakeRuntimeError(), "no memory for the plug-in");
}

TEST_F(ModuleImportFailure, TheKernelControlLibraryGetsTheBaseLogFunction) {
   PyObject* module = StartProviderModule();
   ASSERT_NE(module, nullptr);
   // Compares the functions themselves, so a wrapper with the same behaviour would not pass.
   EXPECT_EQ(UlkCtl::Quarn::QuarnUtil::GetLibLogger(), Halvek::Service::GetBaseLogFunction());
   EXPECT_TRUE(log->Find("Log facility for library initialization failed!").empty());
   Py_DECREF(module);
}

TEST_F(ModuleImportFailure, AFailedLogSetUpIsOnlyLogged) {
   Sim::SetSetting("ulkctl.InitLibLogger", "1");
   PyObject* module = StartProviderModule();
   ASSERT_NE(module, nullptr);
   std::vector<Halvek::Service::CaptureLogSink::Line> lines = log->Find("Log facility for library initialization failed!");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, 4);
   // The op id shows that the line was logged inside start-up, while its id was still set.
   EXPECT_EQ(lines[0].opId, "Main");
   Py_DECREF(module);
}

TEST_F(ModuleImportFailure, AFailedBridgeStartIsOnlyLogged) {
   Sim::SetSetting("pynarwen.init", "1");
   PyObject* module = StartProviderModule();
   ASSERT_NE(module, nullptr);
   EXPECT_EQ(log->Find("Failed to initialize PyNarwen library!").size(), 1u);
   Py_DECREF(module);
}

} // namespace
} // namespace QuarnTest
