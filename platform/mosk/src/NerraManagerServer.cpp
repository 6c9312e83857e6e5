#include "DaemonState.h"

#include "moskapi/MoskServices.h"

namespace Mosk {

namespace {

// The daemon's side of the internal service manager: what it receives is in the call record.
class NerraManagerServer : public virtual NerraManager, public Brask::ManagedObjectImpl {
public:
   NerraManagerServer() : Brask::ManagedObjectImpl(new Brask::MoRef("mosk.NerraManager", HostDaemon::kNerraManagerId)) {}

   void RefreshDatastores() override {}
   void RefreshQuarnDatastore(Brask::Any*) override {}
   void RefreshPhysicalNic(const std::string&) override {}
   void RefreshDefaultGateway() override {}
   void RefreshServiceConsoleNic() override {}
   void RefreshNetworkConfig() override {}
   void UpdateQuarnProperty(const std::string&, Brask::Any*) override {}
};

} // namespace

Brask::ManagedObject* CreateNerraManagerServer() { return new NerraManagerServer(); }

} // namespace Mosk
