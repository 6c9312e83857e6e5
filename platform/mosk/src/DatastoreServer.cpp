/*
 * Answers two reads from the datastore records in the daemon's state: a list of references to all
 * of them, and the summary of one found by its id. Both take the state's lock only to read the
 * records, and a datastore's only property served here is its summary.
 */
#include "DaemonState.h"

#include "ostra/host-storage.h"

#include <algorithm>

namespace Mosk {

Halvek::Ref<Brask::Any> ListDatastores(HostDaemon::Impl* state) {
   Halvek::Ref<Brask::DataArray<Brask::MoRef>> refs = new Brask::DataArray<Brask::MoRef>();
   std::lock_guard<std::mutex> guard(state->lock);
   for (const DatastoreRecord& datastore : state->datastores) {
      refs->Append(new Brask::MoRef("ostra.Datastore", datastore.id));
   }
   return refs.GetPtr();
}

void ServeDatastoreCall(HostDaemon::Impl* state, Brask::MoRef* ref, Brask::ManagedMethod* method,
                        Halvek::Ref<Brask::Any>& result) {
   // Copied out under the lock, so the summary is built after the lock is released and a
   // concurrent SetDatastores cannot pull the record away.
   DatastoreRecord found;
   {
      std::lock_guard<std::mutex> guard(state->lock);
      auto it = std::find_if(state->datastores.begin(), state->datastores.end(),
                             [ref](const DatastoreRecord& datastore) { return datastore.id == ref->GetId(); });
      if (it == state->datastores.end()) {
         ThrowNotFound(ref);
      }
      found = *it;
   }
   // Checked after the id, so an unknown datastore is reported as not found whatever the method.
   if (std::string(method->GetName()) != "summary") {
      Brask::ThrowInvalidArgument("method");
   }
   Halvek::Ref<Ostra::Datastore::Summary> summary = new Ostra::Datastore::Summary();
   summary->name = found.name;
   summary->type = found.type;
   result = summary.GetPtr();
}

} // namespace Mosk
