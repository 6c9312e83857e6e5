// One secure-wipe request: its host-daemon task, the records of its disks and their progress.
#pragma once

#include "QuarnAsyncTask.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/WipeDiskInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nerra {

class WipeDiskTask : public virtual Halvek::ObjectImpl {
public:
   using Records = std::vector<std::shared_ptr<Pellux::Quarn::WipeDiskInfo>>;

   WipeDiskTask(Halvek::Ref<Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask> task, std::size_t diskCount)
      : task(std::move(task)), progress(std::string(), static_cast<std::int32_t>(diskCount)) {}

   Halvek::Ref<Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask> task;
   Records records;  // shared with the wipe cache; under the provider's lock
   bool failed = false;
   std::uint32_t finishedCount = 0;
   Pellux::Quarn::ParallelProgress progress;
};

} // namespace Nerra
