// SetObjStatusCallback and the hook the object-state monitor calls after each publish.
#include "ModuleFixture.h"

#include "ObjectStatusCallback.h"
#include "QuarnObjectStateMonitor.h"
#include "mosk/HostDaemon.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

class ObjectStatusCallbackTest : public ModuleFixture {
protected:
   // A callable that counts its calls in __main__.calls, and raises when __main__.broken is set.
   PyObject* CountingCallable() {
      EXPECT_EQ(PyRun_SimpleString("calls = 0\nbroken = False\n"
                                   "def on_change():\n"
                                   "    global calls\n"
                                   "    calls += 1\n"
                                   "    if broken:\n"
                                   "        raise ValueError('callback broke')\n"),
                0);
      return PyObject_GetAttrString(PyImport_AddModule("__main__"), "on_change");
   }
   long Calls() {
      PyObject* calls = PyObject_GetAttrString(PyImport_AddModule("__main__"), "calls");
      long count = PyLong_AsLong(calls);
      Py_DECREF(calls);
      return count;
   }
   void Register(PyObject* callable) {
      PyObject* result = Call("SetObjStatusCallback", Py_BuildValue("(N)", callable));
      ASSERT_EQ(result, Py_True) << TakeErrorText();
      Py_DECREF(result);
   }
};

TEST_F(ObjectStatusCallbackTest, EachPublishCallsTheCallableAndARaisingOneIsLogged) {
   Py_INCREF(Py_None);
   Register(Py_None);
   Register(CountingCallable());
   Halvek::Ref<QuarnObjectStateMonitor> monitor = QuarnObjectStateMonitor::GetInstance();
   monitor->Init();
   QuarnObjectStateMonitor::QuarnObjectStatus status{};
   status.accessible = 1;
   for (int publish = 0; publish < 3; ++publish) {
      if (publish == 1) {
         ASSERT_EQ(PyRun_SimpleString("broken = True\n"), 0);
      }
      monitor->RecordObjectChange(QUARNUUID{}, status);
      pool->AdvanceClock(5000000);
   }
   EXPECT_EQ(Calls(), 3);
   EXPECT_EQ(log->Find("Failed to invoke object status change callback: ValueError: callback broke").size(), 2u);
   EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ObjectStatusCallbackTest, AModuleGoingDownIsNotEntered) {
   Register(CountingCallable());
   InvokeObjStatusCallback(nullptr);
   EXPECT_EQ(Calls(), 1);
   goingDown.store(true);
   InvokeObjStatusCallback(nullptr);
   goingDown.store(false);
   EXPECT_EQ(Calls(), 1);
}

TEST_F(ObjectStatusCallbackTest, OnlyNoneOrACallableIsTaken) {
   PyObject* result = Call("SetObjStatusCallback", Py_BuildValue("(i)", 5));
   EXPECT_EQ(result, nullptr);
   EXPECT_EQ(TakeErrorText(), "Callback should be None or a callable object.");
}

} // namespace
} // namespace QuarnTest
