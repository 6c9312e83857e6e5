// The requested datastore list reconciled with the plug-in's, by UUID.
#include "QuarnSystemUlkProvider.h"

#include "SetterFault.h"

#include <algorithm>

namespace Nerra {

using Datastore = Pellux::Quarn::QuarnDatastore;

namespace {

const std::shared_ptr<Datastore>* FindByUuid(const std::vector<std::shared_ptr<Datastore>>& list,
                                             const std::string& uuid) {
   auto found = std::find_if(list.begin(), list.end(),
                             [&](const std::shared_ptr<Datastore>& d) { return d && d->GetUuid() == uuid; });
   return found == list.end() ? nullptr : &*found;
}

} // namespace

void QuarnSystemUlkProvider::UpdateDatastoreConfig(const std::vector<std::shared_ptr<Datastore>>& datastores) {
   RunSetter(_logger.GetPtr(), "Error updating QUARN datastore: %1", [&] {
      const std::vector<std::shared_ptr<Datastore>> existing = _plugin->GetDatastores();
      bool changed = false;
      for (const std::shared_ptr<Datastore>& current : existing) {
         const std::shared_ptr<Datastore>* requested = FindByUuid(datastores, current->GetUuid());
         if (requested != nullptr) {
            if ((*requested)->GetName() == current->GetName()) {
               _logger->Log(5, "No change to existing datastore %1 (%2)", current->GetName(), current->GetUuid());
            } else {
               _logger->Log(5, "Change existing datastore %1 (%2->%3)", current->GetUuid(), current->GetName(),
                            (*requested)->GetName());
               _plugin->RenameDatastore(current->GetUuid(), (*requested)->GetName());
               changed = true;
            }
         } else if (!current->IsDefault()) {
            _logger->Log(5, "Removing existing datastore %1 (%2)", current->GetName(), current->GetUuid());
            _plugin->RemoveDatastore(current->GetUuid(), true);
            changed = true;
         }
      }
      for (const std::shared_ptr<Datastore>& requested : datastores) {
         if (!requested || FindByUuid(existing, requested->GetUuid()) != nullptr) {
            continue;
         }
         _logger->Log(5, "Adding datastore %1 (%2)", requested->GetName(), requested->GetUuid());
         _plugin->AddDatastore(requested);
         _logger->Log(5, "Done adding datastore %1 (%2)", requested->GetName(), requested->GetUuid());
         changed = true;
      }
      if (changed) {
         _logger->Log(5, "Posting update for datastore configuration");
         PostDatastoreUpdate();
      }
   });
}

} // namespace Nerra
