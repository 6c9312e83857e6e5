// Progress of a running node decommission on the host daemon's tasks, and the lookup of the
// daemon's own maintenance tasks.
#include "QuarnSystemUlkProvider.h"

#include "KeyAnyValue.h"
#include "MoskConnection.h"
#include "NorvexDecomStateEntry.h"
#include "QuarnFaults.h"

#include <algorithm>
#include <cstring>

namespace Nerra {

namespace {

// Shows how far a node decommission has come, using the figures in the host's own entry. The
// amounts go into the description of the task passed in, while the percentage goes to the task
// held in _decomTask. A separate lookup finds a running task by its description key, which is how
// RunDecommission gets the tasks it later describes.
constexpr std::uint32_t kHighestRunningProgress = 99;

// The shift divides by 1048576 and drops the remainder: 5767168 bytes, or 5.5 MB, gives 5.
long Megabytes(std::uint64_t bytes) { return static_cast<long>(bytes >> 20); }

} // namespace

// Any failure to find the entry ends the update quietly, with both tasks left as they were.
void QuarnSystemUlkProvider::UpdateDecomTaskProgress(Task task) {
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   if (FindDecomEntry(record) != 0) {
      _logger->Log(4, "Error occurred when finding node decom entry");
      return;
   }
   // An entry caught between two of the object manager's writes may report more remaining
   // than in total; nothing is evacuated then, never a wrapped-around amount.
   const std::uint64_t evacuated =
      record.totalBytesToSync > record.bytesToSyncRemaining ? record.totalBytesToSync - record.bytesToSyncRemaining : 0;
   Halvek::Ref<Brask::LocalizableMessage> message =
      Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.progress");
   message->GetArg()->Append(
      MakeKeyAnyValue("numObjectsEvacuated", new Brask::Primitive<int>(static_cast<int>(record.numObjectsEvacuated)))
         .GetPtr());
   message->GetArg()->Append(
      MakeKeyAnyValue("totalObjectsToEvacuate", new Brask::Primitive<int>(static_cast<int>(record.totalObjectstoEvacuate)))
         .GetPtr());
   message->GetArg()->Append(MakeKeyAnyValue("bytesEvacuated", new Brask::Primitive<long>(Megabytes(evacuated))).GetPtr());
   message->GetArg()->Append(
      MakeKeyAnyValue("totalBytesToSync", new Brask::Primitive<long>(Megabytes(record.totalBytesToSync))).GetPtr());
   _logger->Log(5, "Objects Evacuated: %1 of %2, Data Evacuated: %3 MB of %4 MB", record.numObjectsEvacuated,
                record.totalObjectstoEvacuate, Megabytes(evacuated), Megabytes(record.totalBytesToSync));
   // Without a task the description is skipped, but the percentage below is still reported.
   if (task) {
      task->UpdateDescription(message.GetPtr());
   }
   // EndDecommissionLocked can clear _decomTask at another moment, so the reference is copied
   // under the lock and the copy keeps the task usable afterwards.
   Task decomTask = RunUnderProviderLock<Task>([this] { return _decomTask; });
   if (decomTask) {
      // Limited while still unsigned, so a huge value cannot turn negative in the cast: 42 stays
      // 42, 250 becomes 99. The value 100 is left to SetDecommissionStateInt, which reports it at
      // the end.
      const int progress = static_cast<int>(std::min<std::uint32_t>(record.progress, kHighestRunningProgress));
      decomTask->UpdateProgress(progress);
      _logger->Log(5, "Updated task progress: %1", progress);
   }
}

// Takes the first match in list order. When nothing matches, task keeps the value the caller gave
// it.
void QuarnSystemUlkProvider::FindRecentMoskTask(Task& task, Halvek::Service::Logger* logger,
                                                const std::string& descriptionKey) {
   QuarnMgmt::MoskConnection* connection = QuarnMgmt::MoskConnection::GetInstance();
   Halvek::Ref<Brask::DataArray<Brask::MoRef>> recent;
   connection->GetTaskManager()->GetRecentTask(recent);
   if (!recent) {
      return;
   }
   for (const Halvek::Ref<Brask::MoRef>& ref : recent->GetValues()) {
      if (!ref) {
         continue;
      }
      Halvek::Ref<Ostra::TaskInfo> info;
      // A listed task can be gone by the time its info is asked for. Only that case moves on to
      // the next task; other exceptions leave the method.
      try {
         Halvek::Ref<Ostra::TaskStub> stub =
            connection->MakeStub<Ostra::TaskStub>(Brask::GetMoType<Ostra::Task>(), ref->GetId());
         stub->GetInfo(info);
      } catch (const Brask::Fault::ManagedObjectNotFound::Exception&) {
         logger->Log(5, "Task not found");
         continue;
      }
      // The key alone is not enough, since a finished task of the same kind may still be in the
      // recent list.
      if (info && info->state == Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask::kRunning &&
          info->descriptionKey == descriptionKey) {
         task = new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask(ref->GetId());
         logger->Log(5, "Found recent task: %1", ref->GetId());
         return;
      }
   }
}

} // namespace Nerra
