// The requested datastore list reconciled with the plug-in's, by UUID.
#include "QuarnSystemUlkProvider.h"

#include "SetterFault.h"

#include <unordered_map>

namespace Nerra {

using Datastore = Pellux::Quarn::QuarnDatastore;

namespace {

// The first datastore of each UUID, so that a long list reconciles in linear time.
class DatastoreIndex {
public:
   // The index stores pointers to the vector's own elements, so the list must outlive it and must
   // not grow or shrink meanwhile. Null entries are left out, and emplace keeps the first entry
   // when a UUID repeats.
   explicit DatastoreIndex(const std::vector<std::shared_ptr<Datastore>>& list) {
      for (const std::shared_ptr<Datastore>& datastore : list) {
         if (datastore) {
            _byUuid.emplace(datastore->GetUuid(), &datastore);
         }
      }
   }
   // Returns a pointer into the indexed list, or null when no entry has the UUID.
   const std::shared_ptr<Datastore>* Find(const std::string& uuid) const {
      auto found = _byUuid.find(uuid);
      return found == _byUuid.end() ? nullptr : found->second;
   }

private:
   std::unordered_map<std::string, const std::shared_ptr<Datastore>*> _byUuid;
};

} // namespace

// One pass over the existing datastores renames or removes, then one over the requested list adds
// what is new. With default D and X present and only Y requested, D stays, X is removed, Y is
// added, and a single update is posted.
void QuarnSystemUlkProvider::UpdateDatastoreConfig(const std::vector<std::shared_ptr<Datastore>>& datastores) {
   RunSetter(_logger.GetPtr(), "Error updating QUARN datastore: %1", [&] {
      // This local vector keeps the elements that existingIndex points to in place while the calls
      // below change the plug-in's own list.
      const std::vector<std::shared_ptr<Datastore>> existing = _plugin->GetDatastores();
      const DatastoreIndex requestedIndex(datastores);
      const DatastoreIndex existingIndex(existing);
      bool changed = false;
      for (const std::shared_ptr<Datastore>& current : existing) {
         const std::shared_ptr<Datastore>* requested = requestedIndex.Find(current->GetUuid());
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
         // Entries with a known UUID were already handled above, as a rename or as no change.
         if (!requested || existingIndex.Find(requested->GetUuid()) != nullptr) {
            continue;
         }
         _logger->Log(5, "Adding datastore %1 (%2)", requested->GetName(), requested->GetUuid());
         _plugin->AddDatastore(requested);
         _logger->Log(5, "Done adding datastore %1 (%2)", requested->GetName(), requested->GetUuid());
         changed = true;
      }
      // Posted once, after the last change; a request that matches the existing list posts
      // nothing.
      if (changed) {
         _logger->Log(5, "Posting update for datastore configuration");
         PostDatastoreUpdate();
      }
   });
}

} // namespace Nerra
