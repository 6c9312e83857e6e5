// The interpreter embedded in the test program, the simulated disk host, a manual pool on the
// virtual clock, and PyQuarnMOProvider initialised as an import would.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ModuleLifecycle.h"
#include "ModuleProcessReset.h"
#include "ModuleState.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/LogSink.h"
#include "pynarwen/PyConvert.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>

#include <string>

namespace QuarnTest {

class ModuleFixture : public ::testing::Test {
protected:
   void SetUp() override {
      host.AddDisk("s0", true);
      host.AddDisk("h0", false);
      host.AddDisk("h1", false);
      Sim::SetSetting("halvek.threadPool.mode", "manual");
      Sim::SetSetting("halvek.path./var/log", Sim::ScratchDir());
      Sim::SetSetting("halvek.path./etc/corvane/quarn", Sim::ScratchDir());
      log = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(log.GetPtr());
      Py_Initialize();
      BeforeImport();
      module = StartProviderModule();
      ASSERT_NE(module, nullptr);
      pool = Halvek::Service::GetApp()->GetThreadPool();
      Quarn::PyQuarnMOProviderUtil::quarnSystemLogger->SetLevel(7);
   }
   void TearDown() override {
      Py_XDECREF(module);
      Halvek::Service::RemoveLogSink(log.GetPtr());
      // Finalising also runs the registered exit cleanup.
      Py_FinalizeEx();
      ResetModuleProcessState();
   }

   // Runs with the interpreter up, right before the module's start-up.
   virtual void BeforeImport() {}

   // Makes the start-up see the management daemon's main file.
   static void RunAsDaemon() {
      ASSERT_EQ(PyRun_SimpleString("import sys\nsys.modules['__main__'].__file__ = '/usr/lib/quarn/quarnperfsvc.py'\n"), 0);
   }

   // Calls a module function with a new argument tuple; a new reference or null with the error pending.
   PyObject* Call(const char* name, PyObject* args) {
      PyObject* function = PyObject_GetAttrString(module, name);
      EXPECT_NE(function, nullptr) << name;
      PyObject* result = PyObject_CallObject(function, args);
      Py_XDECREF(function);
      Py_XDECREF(args);
      return result;
   }

   PyObject* AddDisksArgs(const std::string& taskId) {
      PyObject* disks = PyObject_FromBraskAny(host.Disks({"s0", "h0", "h1"}).GetPtr());
      return Py_BuildValue("(Ns)", disks, taskId.c_str());
   }

   // The text of the pending Python error, cleared.
   static std::string TakeErrorText() {
      PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
      PyErr_Fetch(&type, &value, &traceback);
      std::string text;
      if (value != nullptr) {
         PyObject* str = PyObject_Str(value);
         if (str != nullptr) {
            text = PyUnicode_AsUTF8(str);
            Py_DECREF(str);
         }
      }
      PyErr_Clear();
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      return text;
   }

   void RunAll() {
      while (pool->GetPendingCount() > 0 && pool->RunPending() > 0) {
      }
   }

   std::size_t Lines(const std::string& fragment) const { return log->Find(fragment).size(); }
   std::size_t ExactLines(const std::string& text) const {
      std::size_t count = 0;
      for (const auto& line : log->GetLines()) {
         count += line.text == text ? 1 : 0;
      }
      return count;
   }

   SimDiskHost host;
   Halvek::Ref<Halvek::Service::CaptureLogSink> log;
   PyObject* module = nullptr;
   Halvek::System::ThreadPool* pool = nullptr;
};

} // namespace QuarnTest
