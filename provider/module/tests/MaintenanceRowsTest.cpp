// The rows that take a maintenance spec and a time-out: RemoveDisk,
// RemoveDiskMapping and UnmountDiskMappingEx.
#include "ModuleFixture.h"

#include "mosk/HostDaemon.h"
#include "pynarwen/PyNarwen.h"

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

// One row feeds all three tests below. slot is the row's index in apiCallCounters, and wrapperName
// is the bracketed prefix of its log line.
struct MaintenanceRow {
   const char* name;
   const char* wrapperName;
   int slot;
   const char* listName;  // the argument line's name of the list
   bool disks;            // a list of host disks, else of disk mappings
};

std::ostream& operator<<(std::ostream& out, const MaintenanceRow& row) { return out << row.name; }

class MaintenanceRowTest : public ModuleFixture, public ::testing::WithParamInterface<MaintenanceRow> {
protected:
   // Gives a new reference that the caller must hand on or release. A single default DiskMapping
   // is enough for the mapping rows, as these tests look at counting, logging and posting, not at
   // the mapping's content.
   PyObject* List() {
      if (GetParam().disks) {
         return PyObject_FromBraskAny(host.Disks({"h0"}).GetPtr());
      }
      Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::DiskMapping>> mappings =
         new Brask::DataArray<Ostra::Quarn::Host::DiskMapping>();
      mappings->Append(new Ostra::Quarn::Host::DiskMapping());
      return PyObject_FromBraskAny(mappings.GetPtr());
   }
   static PyObject* Spec() {
      Halvek::Ref<Ostra::Host::MaintenanceSpec> spec = new Ostra::Host::MaintenanceSpec();
      return PyObject_FromBraskAny(spec.GetPtr());
   }
};

TEST_P(MaintenanceRowTest, ACallPostsOneWorkItemCountsInItsSlotAndLogsItsArguments) {
   Mosk::HostDaemon::Get().AddTask("task-1", Mosk::kTaskRunning);
   // The N codes pass the references from List and Spec into the tuple, and Call releases the
   // tuple, so neither needs a Py_DECREF here.
   PyObject* result = Call(GetParam().name, Py_BuildValue("(NNis)", List(), Spec(), 600, "task-1"));
   ASSERT_EQ(result, Py_None) << TakeErrorText();
   Py_DECREF(result);
   // Checked before RunAll: the counters rise during the call itself, while the work is still
   // waiting in the pool.
   EXPECT_EQ(apiCallCounters[GetParam().slot].load(), 1);
   EXPECT_EQ(calledApisWithoutQuarn.load(), 1);
   EXPECT_EQ(pool->GetPendingCount(), 1u);
   // For the first row this builds "[PyRemoveDisk] disks: ", the start of the line to look for.
   const std::string head = std::string("[") + GetParam().wrapperName + "] " + GetParam().listName + ": ";
   std::vector<Halvek::Service::CaptureLogSink::Line> lines = log->Find(head);
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, 6);
   // List, spec and time-out are parts of one log entry with embedded line breaks, so all are
   // searched in lines[0].
   EXPECT_NE(lines[0].text.find("\nspec: "), std::string::npos) << lines[0].text;
   EXPECT_NE(lines[0].text.find("\ntimeout: 600, task: task-1"), std::string::npos) << lines[0].text;
   RunAll();
   // Any state other than running will do; it shows that the work item ran and ended the task,
   // whether it succeeded or not.
   EXPECT_NE(Mosk::HostDaemon::Get().GetTask("task-1").state, Mosk::kTaskRunning);
   if (std::string(GetParam().name) == "RemoveDisk") {
      // The work item hands the time-out on to the provider.
      EXPECT_EQ(log->Find("Retrieved data evacuation mode: NoAction time out 600").size(), 1u);
   }
}

TEST_P(MaintenanceRowTest, ASpecOfAnotherTypeIsARuntimeFaultThatCountsAndPostsNothing) {
   // A disk list converts without trouble but is no maintenance spec, so the call fails on the
   // type of the argument and not on its conversion.
   PyObject* notASpec = PyObject_FromBraskAny(host.Disks({"h1"}).GetPtr());
   EXPECT_EQ(Call(GetParam().name, Py_BuildValue("(NNis)", List(), notASpec, 0, "task-1")), nullptr);
   Halvek::Ref<Brask::MethodFault> fault = PyNarwen_GetFault();
   // The cast also gives null when no fault was pending, so this one check covers a missing fault
   // and one of another type.
   ASSERT_NE(dynamic_cast<Brask::Fault::RuntimeFault*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(apiCallCounters[GetParam().slot].load(), 0);
   EXPECT_EQ(calledApisWithoutQuarn.load(), 0);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   // Reading the fault does not stand in for clearing it; the error must not stay pending into
   // tear-down.
   PyErr_Clear();
}

TEST_P(MaintenanceRowTest, ATimeOutThatIsNoIntegerIsATypeErrorThatCountsNothing) {
   // The s code makes the time-out a Python string. Its digits are not converted, and the result
   // is Python's own TypeError, where a wrong spec gives a RuntimeFault.
   EXPECT_EQ(Call(GetParam().name, Py_BuildValue("(NNss)", List(), Spec(), "600", "task-1")), nullptr);
   EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
   PyErr_Clear();
   EXPECT_EQ(apiCallCounters[GetParam().slot].load(), 0);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

// The numbers are the counter slots. Only RemoveDisk takes host disks; the other two rows take
// disk mappings, which the last field selects.
INSTANTIATE_TEST_SUITE_P(Rows, MaintenanceRowTest,
                         ::testing::Values(MaintenanceRow{"RemoveDisk", "PyRemoveDisk", 5, "disks", true},
                                           MaintenanceRow{"RemoveDiskMapping", "PyRemoveDiskMapping", 16,
                                                          "diskMappings", false},
                                           MaintenanceRow{"UnmountDiskMappingEx", "PyUnmountDiskMappingEx", 24,
                                                          "diskMappings", false}),
                         [](const ::testing::TestParamInfo<MaintenanceRow>& info) { return info.param.name; });

} // namespace
} // namespace QuarnTest
