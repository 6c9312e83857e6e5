/*
 * Drives the provider's disk group operations against a simulated plug-in and a simulated host
 * daemon, then compares what each of them recorded. A test typically prepares groups or failures
 * in the simulation, calls the provider directly or through a posted work item, and reads back
 * plug-in call texts, the task record or the returned result. Posted work has to be run with
 * RunAll before its effects are checked. One parameterised suite checks the progress arithmetic
 * alone, without the fixture.
 */
#include "ProviderFixture.h"

#include "PyQuarnCommonUtil.h"
#include "halvek/Clock.h"

namespace {

using QuarnTest::ProviderFixture;
using Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask;

class DiskGroupOperationsTest : public ProviderFixture {
protected:
   // What the provider module's work item does around the provider's AddDisks.
   void PostAddDisks(const std::vector<std::string>& names, const std::string& taskId) {
      // The daemon's record has to exist first, because the tests read the outcome back through
      // GetTask with this same id.
      Mosk::HostDaemon::Get().AddTask(taskId);
      Halvek::Ref<QuarnAsyncTask> task = new QuarnAsyncTask(taskId);
      Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> disks = host.Disks(names);
      Halvek::Ref<Nerra::QuarnSystemUlkProvider> held = provider;
      // The references are captured by value, so provider, disks and task stay alive after this
      // method returns; the work item runs later, inside RunAll.
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([held, disks, task] {
         Halvek::Ref<Brask::Any> result;
         try {
            held->AddDisks(disks.GetPtr(), task, result);
            // The datastore is refreshed before the task ends, on success here and on a fault in
            // the handler below. A fault from AddDisks skips this line, so one run still gives one
            // refresh.
            Nerra::QuarnSystemUlkProvider::RefreshQuarnDatastore();
            task->SetSuccess(result.GetPtr());
         } catch (const Brask::MethodFault::Exception& e) {
            Nerra::QuarnSystemUlkProvider::RefreshQuarnDatastore();
            task->SetError(e.GetFault());
         }
      });
   }

   // Filters the daemon's recorded updateProgress calls by task id and keeps their order. The cast
   // is unchecked, so the first argument of such a call must be a boxed int.
   std::vector<int> ProgressReports(const std::string& taskId) {
      std::vector<int> percents;
      for (const auto& call : Mosk::HostDaemon::Get().GetCalls("updateProgress")) {
         if (call.id == taskId) {
            percents.push_back(static_cast<Brask::Primitive<int>*>(call.args.at(0).GetPtr())->GetValue());
         }
      }
      return percents;
   }
};

TEST_F(DiskGroupOperationsTest, AddDisksBuildsOneGroupAndCompletesTheTask) {
   PostAddDisks({"s0", "h0", "h1", "h2"}, "task-11");
   RunAll();

   const auto calls = UlkCtl::Quarn::SimHost::GetCalls("AddDiskMapping");
   ASSERT_EQ(calls.size(), 1u);
   // Position 0 means the call starts with this text. The progress field carries the task
   // reference as markup, so just its opening character is compared here and the task id is looked
   // for separately.
   EXPECT_EQ(calls[0].find("AddDiskMapping cache=s0 capacity=h0,h1,h2 step=0/1 progress=<"), 0u) << calls[0];
   EXPECT_NE(calls[0].find("task-11"), std::string::npos);
   // The last report is 99 and not 100, in line with the cap that ProgressFormulaTest checks;
   // completion shows in the task state instead.
   EXPECT_EQ(ProgressReports("task-11"), (std::vector<int>{50, 99}));
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);

   Mosk::TaskRecord task = Mosk::HostDaemon::Get().GetTask("task-11");
   EXPECT_EQ(task.state, Mosk::kTaskSuccess);
   auto* results = dynamic_cast<Brask::DataArray<Ostra::Quarn::Host::DiskMapResult>*>(task.result.GetPtr());
   ASSERT_NE(results, nullptr);
   ASSERT_EQ(results->GetLength(), 1u);
   EXPECT_FALSE(results->GetValues()[0]->error);
   // One cache disk and three capacity disks make four disk results in the single mapping.
   EXPECT_EQ(results->GetValues()[0]->diskResult->GetLength(), 4u);
   // The storage information was read again for the datastore refresh: it holds the new group.
   const auto refresh = Mosk::HostDaemon::Get().GetCalls("refreshQuarnDatastore");
   auto* config = dynamic_cast<Ostra::Quarn::Host::ConfigInfo*>(refresh.at(0).args.at(0).GetPtr());
   ASSERT_NE(config, nullptr);
   ASSERT_TRUE(config->storageInfo && config->storageInfo->diskMapping);
   EXPECT_EQ(config->storageInfo->diskMapping->GetLength(), 1u);
   // The work item catches management faults alone, so another kind of exception would have ended
   // up in this list.
   EXPECT_TRUE(pool->GetEscapedExceptions().empty());
}

TEST_F(DiskGroupOperationsTest, PluginFailureEndsTheTaskWithTheMappedFault) {
   // The second argument is how many calls fail. The key and its argument "h1" must come back as a
   // DiskHasPartitions fault whose device is h1.
   UlkCtl::Quarn::SimHost::FailCall("AddDiskMapping", 1, "partitions on disk", "HasPartition", "h1");
   PostAddDisks({"s0", "h0", "h1", "h2"}, "task-12");
   RunAll();

   Mosk::TaskRecord task = Mosk::HostDaemon::Get().GetTask("task-12");
   EXPECT_EQ(task.state, Mosk::kTaskError);
   auto* fault = dynamic_cast<Ostra::Fault::DiskHasPartitions*>(task.fault.GetPtr());
   ASSERT_NE(fault, nullptr);
   EXPECT_EQ(fault->device.GetValue(), "h1");
   // The failing path refreshes the datastore too, through the handler in PostAddDisks.
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
   EXPECT_TRUE(ProgressReports("task-12").empty());
}

TEST_F(DiskGroupOperationsTest, QueryDisksForQuarnReportsEveryDiskWithoutNames) {
   Halvek::Ref<Brask::Any> result;
   // A null name list means no filter, so the result covers all 15 disks of the fixture.
   provider->QueryDisksForQuarn(nullptr, result);
   auto* results = dynamic_cast<Brask::DataArray<Ostra::Quarn::Host::DiskResult>*>(result.GetPtr());
   ASSERT_NE(results, nullptr);
   EXPECT_EQ(results->GetLength(), 15u);
   Halvek::Ref<Brask::Array<std::string>> names = new Brask::Array<std::string>(std::vector<std::string>{"h3"});
   provider->QueryDisksForQuarn(names.GetPtr(), result);
   // The second query replaces the result, so the cast is done afresh; the raw pointer taken from
   // the first result must not be used after that.
   EXPECT_EQ(static_cast<Brask::DataArray<Ostra::Quarn::Host::DiskResult>*>(result.GetPtr())->GetLength(), 1u);
}

// The first three fields are the arguments in call order: number of steps, zero-based step, and
// percent done within that step. The last is the expected overall percent.
struct ProgressCase {
   int total, index, part, percent;
};

class ProgressFormulaTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressFormulaTest, NeverPasses99) {
   const ProgressCase& c = GetParam();
   EXPECT_EQ(Nerra::QuarnSystemUlkProvider::ComputeProgressPercent(c.total, c.index, c.part), c.percent);
}

// The expected values follow (index * 100 + part) / total in whole numbers, kept within 1 to 99.
// For example (1 * 100 + 50) / 4 gives 37, and 200 / 3 gives 66. The inputs 3, 3, 100 give 133,
// which is cut to 99, while 0 is raised to 1. A total of 0 must not divide by zero and yields the
// part itself, 50.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressFormulaTest,
                         ::testing::Values(ProgressCase{4, 1, 50, 37}, ProgressCase{3, 2, 0, 66},
                                           ProgressCase{3, 3, 100, 99}, ProgressCase{1, 0, 0, 1},
                                           ProgressCase{1, 0, 100, 99}, ProgressCase{0, 0, 50, 50}));

// Neither malformed nor empty reference text may throw or leave work in the pool, since there is
// no task to report to.
TEST_F(DiskGroupOperationsTest, ProgressOfAnUnreadableReferenceIsDropped) {
   Nerra::QuarnSystemUlkProvider::DiskOpProgressCallback("<not soap", 1, 0, 50);
   Nerra::QuarnSystemUlkProvider::DiskOpProgressCallback("", 1, 0, 50);
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

TEST_F(DiskGroupOperationsTest, QuarnPrefixNamesALostDisk) {
   EXPECT_TRUE(Nerra::QuarnSystemUlkProvider::HasQuarnPrefix("quarn:52000000-0000-0000-0000-000000000001"));
   EXPECT_FALSE(Nerra::QuarnSystemUlkProvider::HasQuarnPrefix("dev.local0-t1"));
}

} // namespace

namespace {

class DiskGroupChangesTest : public QuarnTest::ProviderFixture {};

TEST_F(DiskGroupChangesTest, InitializeAndUnmountGoThroughTheDiskManager) {
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::DiskMapping>> mappings =
      new Brask::DataArray<Ostra::Quarn::Host::DiskMapping>();
   Halvek::Ref<Ostra::Quarn::Host::DiskMapping> mapping = new Ostra::Quarn::Host::DiskMapping();
   mapping->ssd = host.Disks({"s1"})->GetValues()[0];
   mapping->GetNonSsd()->Append(host.Disks({"h4"})->GetValues()[0].GetPtr());
   mappings->Append(mapping.GetPtr());
   Halvek::Ref<Brask::Any> result;
   provider->InitializeDisks(mappings.GetPtr(), nullptr, result);
   // The progress field ends empty because a null task was passed.
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls("AddDiskMapping"),
             std::vector<std::string>{"AddDiskMapping cache=s1 capacity=h4 step=0/1 progress="});
   provider->UnmountDiskMapping(mappings.GetPtr(), nullptr, result);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls("UnmountDiskGroup"),
             std::vector<std::string>{"UnmountDiskGroup cache=s1 flag=1"});
   // Changing disk groups has to drop the cached storage information, or later readers would still
   // see the old groups.
   EXPECT_FALSE(provider->IsStorageInfoValid());
}

// All five attempts fail, yet the provider carries on after each one, logs a single line and lets
// nothing escape to the caller.
TEST_F(DiskGroupChangesTest, AddAllEligibleDisksOnlyLogsItsFailure) {
   UlkCtl::Quarn::SimHost::FailCall("AddDiskMapping", 5, "no room");
   EXPECT_NO_THROW(provider->AddAllEligibleDisks(nullptr));
   EXPECT_EQ(Lines("Unexpected exception while adding eligible disks: "), 1u);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::CountCalls("AddDiskMapping"), 5u);
}

TEST_F(DiskGroupChangesTest, TimedProgressReachesTheTask) {
   Mosk::HostDaemon::Get().AddTask("task-21");
   Halvek::Ref<Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask> task =
      new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask("task-21");
   // The wall clock is in microseconds, so dividing by 1000000 gives whole seconds. Passing the
   // current second as the time leaves nothing remaining, which the log line shows as zeros.
   const std::uint64_t now = static_cast<std::uint64_t>(Halvek::System::GetWallTimeUs() / 1000000);
   UlkCtl::Quarn::SimHost::FireTaskProgress(Nerra::QuarnSystemUlkProvider::TaskReferenceText(task), now, 100);
   RunAll();
   Mosk::TaskRecord record = Mosk::HostDaemon::Get().GetTask("task-21");
   ASSERT_TRUE(record.progress.IsSet());
   // Progress on this path arrives as 100, without the cap of 99 that the disk operation formula
   // applies.
   EXPECT_EQ(record.progress.GetValue(), 100);
   EXPECT_EQ(Lines("Quarn task progress: 100%, Time Remaining: 0 days 0 hours 0 minutes 0 seconds"), 1u);
}

} // namespace

namespace {

class DiskGroupItemsTest : public QuarnTest::ProviderFixture {
protected:
   // Builds a request object and nothing more; the simulated host knows the group only if the test
   // also calls AddGroup.
   Halvek::Ref<Ostra::Quarn::Host::DiskMapping> Mapping(const std::string& cache, const std::vector<std::string>& capacity) {
      Halvek::Ref<Ostra::Quarn::Host::DiskMapping> mapping = new Ostra::Quarn::Host::DiskMapping();
      mapping->ssd = host.Disks({cache})->GetValues()[0];
      Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> disks = host.Disks(capacity);
      for (const auto& disk : disks->GetValues()) {
         mapping->GetNonSsd()->Append(disk.GetPtr());
      }
      return mapping;
   }
};

// Only the group of s0 exists, so the second mapping fails. Its error is recorded in its own
// result entry and then thrown as the single fault.
TEST_F(DiskGroupItemsTest, UnmountWithModeReportsEachMappingAndOneFault) {
   host.AddGroup("s0", {"h0"});
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::DiskMapping>> mappings =
      new Brask::DataArray<Ostra::Quarn::Host::DiskMapping>();
   mappings->Append(Mapping("s0", {"h0"}).GetPtr());
   mappings->Append(Mapping("s1", {"h1"}).GetPtr());
   Halvek::Ref<Brask::Any> result;
   EXPECT_THROW(provider->UnmountDiskMappingExInt(mappings.GetPtr(), "EnsureObjectAccessibility", nullptr, result),
                Brask::Fault::InvalidArgument::Exception);
   // The result is filled before the exception leaves, so the caller can still see which mapping
   // succeeded.
   auto* results = dynamic_cast<Brask::DataArray<Ostra::Quarn::Host::DiskMapResult>*>(result.GetPtr());
   ASSERT_NE(results, nullptr);
   ASSERT_EQ(results->GetLength(), 2u);
   EXPECT_FALSE(results->GetValues()[0]->error);
   EXPECT_TRUE(results->GetValues()[1]->error);
   // The unknown mapping never reaches this plug-in operation: there is one call, step 0 of 2.
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls("UnmountDiskMappingWithProgress"),
             std::vector<std::string>{"UnmountDiskMappingWithProgress cache=s0 mode=EnsureObjectAccessibility step=0/2 progress="});
}

TEST_F(DiskGroupItemsTest, RemoveItemsPassTheirArgumentsThrough) {
   host.AddGroup("s0", {"h0", "h1"});
   Halvek::Ref<Brask::MethodFault> fault;
   // The total comes before the index, so 2, 1 appears as step=1/2. A failure would be handed back
   // in the last argument, which stays null on success.
   provider->RemoveDiskInt("h1", "NoAction", nullptr, 2, 1, fault);
   EXPECT_FALSE(fault);
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls("RemoveDiskWithProgress"),
             std::vector<std::string>{"RemoveDiskWithProgress disk=h1 mode=NoAction step=1/2 progress="});
   // h1 was removed above, so the group now consists of s0 and h0, and the mapping names just
   // those.
   provider->RemoveDiskMappingInt(Mapping("s0", {"h0"}).GetPtr(), "EvacuateAllData", nullptr, 1, 0, fault);
   EXPECT_FALSE(fault);
   EXPECT_TRUE(UlkCtl::Quarn::SimHost::GetDiskMappings().empty());
   EXPECT_FALSE(provider->IsStorageInfoValid());
}

} // namespace
