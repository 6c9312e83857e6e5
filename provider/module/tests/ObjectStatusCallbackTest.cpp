// SetObjStatusCallback and the hook the object-state monitor calls after each publish.
#include "ModuleFixture.h"

#include "ObjectStatusCallback.h"
#include "QuarnObjectStateMonitor.h"
#include "mosk/HostDaemon.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

// Registers Python callables through the module's own function and reads their effect back from
// variables in __main__.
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
      // PyImport_AddModule gives a borrowed reference and PyObject_GetAttrString a new one, so the
      // caller owns the returned callable and has to pass it on or release it.
      return PyObject_GetAttrString(PyImport_AddModule("__main__"), "on_change");
   }
   long Calls() {
      PyObject* calls = PyObject_GetAttrString(PyImport_AddModule("__main__"), "calls");
      long count = PyLong_AsLong(calls);
      Py_DECREF(calls);
      return count;
   }
   void Register(PyObject* callable) {
      // The N format hands the caller's reference to the argument tuple. Callers must own what
      // they pass and must not release it afterwards.
      PyObject* result = Call("SetObjStatusCallback", Py_BuildValue("(N)", callable));
      ASSERT_EQ(result, Py_True) << TakeErrorText();
      Py_DECREF(result);
   }
};

TEST_F(ObjectStatusCallbackTest, EachPublishCallsTheCallableAndARaisingOneIsLogged) {
   // Register consumes a reference, so None needs one of its own first.
   Py_INCREF(Py_None);
   Register(Py_None);
   Register(CountingCallable());
   Halvek::Ref<QuarnObjectStateMonitor> monitor = QuarnObjectStateMonitor::GetInstance();
   monitor->Init();
   QuarnObjectStateMonitor::QuarnObjectStatus status{};
   status.accessible = 1;
   // The callable raises from the second publish on. It counts before it raises, so three
   // publishes give 3 calls and 2 logged errors.
   for (int publish = 0; publish < 3; ++publish) {
      if (publish == 1) {
         ASSERT_EQ(PyRun_SimpleString("broken = True\n"), 0);
      }
      monitor->RecordObjectChange(QUARNUUID{}, status);
      // Moving the clock on after each change gives every change its own publish, so the three are
      // not merged.
      pool->AdvanceClock(5000000);
   }
   EXPECT_EQ(Calls(), 3);
   EXPECT_EQ(log->Find("Failed to invoke object status change callback: ValueError: callback broke").size(), 2u);
   // The callback's exception must be cleared once it is logged, or it would surface in unrelated
   // Python code later.
   EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ObjectStatusCallbackTest, AModuleGoingDownIsNotEntered) {
   Register(CountingCallable());
   // This first call proves that the registration works, so the count staying at 1 below can only
   // come from goingDown.
   InvokeObjStatusCallback(nullptr);
   EXPECT_EQ(Calls(), 1);
   goingDown.store(true);
   InvokeObjStatusCallback(nullptr);
   goingDown.store(false);
   EXPECT_EQ(Calls(), 1);
}

TEST_F(ObjectStatusCallbackTest, ACallableThatReplacesItselfStaysAliveForItsWholeCall) {
   // The instance is referenced only by the registration; its call (a static function, so no
   // bound self) registers None and then looks whether the instance was freed meanwhile.
   ASSERT_EQ(PyModule_AddObjectRef(PyImport_AddModule("__main__"), "provider", module), 0);
   // The invoker needs a reference of its own during the call. Without one, registering None would
   // drop the last reference, __del__ would run at once, and freed_during_call would be read as
   // True.
   ASSERT_EQ(PyRun_SimpleString("freed = False\n"
                                "freed_during_call = None\n"
                                "def replace_self():\n"
                                "    global freed_during_call\n"
                                "    provider.SetObjStatusCallback(None)\n"
                                "    freed_during_call = freed\n"
                                "class OneShot:\n"
                                "    __call__ = staticmethod(replace_self)\n"
                                "    def __del__(self):\n"
                                "        global freed\n"
                                "        freed = True\n"),
             0);
   PyObject* main = PyImport_AddModule("__main__");
   PyObject* oneShot = PyObject_GetAttrString(main, "OneShot");
   Register(PyObject_CallObject(oneShot, nullptr));
   // The class itself lives on in __main__; only this extra reference to it goes.
   Py_DECREF(oneShot);
   InvokeObjStatusCallback(nullptr);
   PyObject* duringCall = PyObject_GetAttrString(main, "freed_during_call");
   PyObject* freed = PyObject_GetAttrString(main, "freed");
   // True and False are single objects in Python, so comparing pointers is enough. The second
   // check shows that the instance is freed once the call is over and does not leak.
   EXPECT_EQ(duringCall, Py_False);
   EXPECT_EQ(freed, Py_True);
   Py_XDECREF(duringCall);
   Py_XDECREF(freed);
   EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ObjectStatusCallbackTest, OnlyNoneOrACallableIsTaken) {
   // The number 5 is neither None nor callable, so the call fails with a Python error.
   PyObject* result = Call("SetObjStatusCallback", Py_BuildValue("(i)", 5));
   EXPECT_EQ(result, nullptr);
   EXPECT_EQ(TakeErrorText(), "Callback should be None or a callable object.");
}

} // namespace
} // namespace QuarnTest
