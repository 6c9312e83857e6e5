// The notifications that publish the host configuration, the runtime information and the
// storage interfaces to the host management daemon.
#include "QuarnSystemUlkProvider.h"

#include "PyQuarnCommonUtil.h"

namespace Nerra {

namespace {

// The paths serve both as the property to update and as the queue tag, so updates of one property
// replace each other while waiting and those of different properties don't.
const char kHostConfigPath[] = "config.quarnHostConfig";
const char kSyncConfigPath[] = "syncConfig";
const char kRefreshNetworkTag[] = "RefreshQuarnNetwork";

// Falls back to the default logger when there is no provider.
Halvek::Service::Logger* PublisherLogger(const Halvek::Ref<QuarnSystemUlkProvider>& provider) {
   return provider ? provider->GetLogger() : Halvek::Service::Logger::sDefaultLogger;
}

// A fresh basic configuration; null (logged) when the read fails.
Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> ReadFreshConfig(const Halvek::Ref<QuarnSystemUlkProvider>& provider) {
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config;
   try {
      provider->GetConfig(config, true, false);
   } catch (const Halvek::Exception& e) {
      PublisherLogger(provider)->Log(3, "Failed to get config: %1 ", e.GetMessage());
      // Drops anything the read may have stored before it threw, so the caller's null test is
      // reliable.
      config = nullptr;
   }
   return config;
}

} // namespace

void QuarnSystemUlkProvider::NotifyConfigUpdate(const std::string& propertyPath) {
   // The path is captured by value because the function runs later on the worker. The provider is
   // looked up at that time, so the queue doesn't keep it alive, and the configuration is as fresh
   // as the sending.
   QueueMoskNotification(propertyPath, [propertyPath] {
      Halvek::Ref<QuarnSystemUlkProvider> provider = GetInstance();
      if (!provider) {
         return;
      }
      Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config = ReadFreshConfig(provider);
      // After a failed read nothing is sent, rather than an empty value.
      if (config) {
         UpdateMoskProperty(propertyPath, config.GetPtr());
      }
   });
}

void QuarnSystemUlkProvider::PostHostConfigUpdate() { NotifyConfigUpdate(kHostConfigPath); }

void QuarnSystemUlkProvider::NotifyNetworkUpdate() { QueueMoskNotification(kRefreshNetworkTag, &PublishQuarnNics); }

void QuarnSystemUlkProvider::SyncConfigurationCallback() {
   Halvek::Ref<QuarnSystemUlkProvider> provider = GetInstance();
   if (!provider) {
      return;
   }
   // The captured reference keeps the provider alive until the work item runs. The item only
   // queues the update; the configuration is read later by the notification worker.
   Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([provider] { provider->NotifyConfigUpdate(kSyncConfigPath); });
}

void QuarnSystemUlkProvider::PublishRuntimeInfo(const std::string& propertyPath) {
   Halvek::Ref<QuarnSystemUlkProvider> provider = GetInstance();
   if (!provider) {
      return;
   }
   Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo> info;
   {
      // Held for the read only and released before the daemon is called.
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*provider);
      provider->GetQuarnRuntimeInfo(info);
   }
   UpdateMoskProperty(propertyPath, info.GetPtr());
}

} // namespace Nerra
