// The plug-in's remote data-protection pairings reconciled with the requested ones.
#include "QuarnSystemUlkProvider.h"

#include "SetterFault.h"
#include "halvek/Uri.h"

#include <map>

namespace Nerra {

namespace {

using PairingInfo = Ostra::Quarn::DataProtectionPairingInfo;

const char kMorePeers[] = "Unsupported configuration: more than one peer cluster is found";

// Only decimal digits with a value that fits a port; "443x" or a 20-digit text is no port.
bool ParsePortText(const std::string& text, std::int32_t& port) {
   // The cap of five digits comes before std::stol, so the conversion can neither overflow nor
   // meet a text without digits. "65535" passes, "65536" has five digits but fails the value test
   // below, and "00443" yields 443.
   if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
      return false;
   }
   const long value = std::stol(text);
   if (value > 65535) {
      return false;
   }
   port = static_cast<std::int32_t>(value);
   return true;
}

// The info pointer is borrowed from the request array, which must outlive the entry. The other two
// members are copies already in the form the plug-in calls take.
struct RequestedPairing {
   PairingInfo* info;
   std::vector<std::string> local;
   std::vector<CtlPeerLoadBalancer> peer;
};

} // namespace

// Host, port and path are meant to be read only after a true result: the parsers get host and path
// directly and may have filled them before a later step fails.
bool QuarnSystemUlkProvider::ParseLoadBalancerUrl(Halvek::Service::Logger* logger, const std::string& url,
                                                  std::string& host, std::int32_t& port, std::string& path) {
   std::string scheme, authority, query, fragment, userInfo, portText;
   if (!Halvek::Http::ParseURI(url, scheme, authority, path, query, fragment) ||
       !Halvek::Http::ParseURIAuthority(authority, userInfo, host, portText)) {
      logger->Log(3, "Bad URL format: %1", url);
      return false;
   }
   if (!portText.empty()) {
      if (!ParsePortText(portText, port)) {
         logger->Log(3, "Bad URL port format: %1", url);
         return false;
      }
   } else {
      // Without a port in the URL the scheme decides: "https" gives 443 and any other scheme 80.
      port = scheme == "https" ? 443 : 80;
   }
   return true;
}

// A null array counts as an empty one, and an empty request deletes every pairing the plug-in has.
// More than one pairing is refused before any URL is parsed or the plug-in is called.
void QuarnSystemUlkProvider::UpdateDataProtectionPairing(Brask::DataArray<PairingInfo>* pairings) {
   const std::size_t count = pairings != nullptr ? pairings->GetLength() : 0;
   if (count > 1) {
      _logger->Log(3, "%1", kMorePeers);
      Brask::ThrowSystemError(kMorePeers);
   }
   _logger->Log(6, "Updating pairing configuration");
   // Every URL is parsed first: a bad one must not cost the pairing that exists.
   std::vector<RequestedPairing> requested;
   for (std::size_t i = 0; i < count; ++i) {
      PairingInfo* info = (*pairings)[i];
      RequestedPairing entry{info, {}, {}};
      for (const auto& local : info->GetLocalLoadBalancers()->GetValues()) {
         entry.local.push_back(local->hostUuid);
      }
      for (const auto& balancer : info->GetPeerLoadBalancers()->GetValues()) {
         CtlPeerLoadBalancer peer;
         peer.hostUuid = balancer->hostUuid;
         std::string path;
         if (!ParseLoadBalancerUrl(_logger.GetPtr(), balancer->url, peer.host, peer.port, path)) {
            _logger->Log(3, "Bad load balancer URL %1", balancer->url);
            Brask::ThrowSystemError("Bad URL format");
         }
         // An unset thumbprint reaches the plug-in as an empty string.
         peer.thumbprint = balancer->thumbprint.IsSet() ? balancer->thumbprint.GetValue() : std::string();
         entry.peer.push_back(peer);
      }
      requested.push_back(entry);
   }
   RunSetter(_logger.GetPtr(), "Error updating QUARN data protection remote pairing due to host exception: %1", [&] {
      // The list is read once, before any deletion, and both loops decide by it. Pairings that are
      // deleted are those no request names, so an id found here in the second loop still belongs
      // to a kept pairing.
      const std::map<std::string, CtlPairingInfo> existing = _plugin->GetPairings();
      for (const auto& pairing : existing) {
         bool kept = false;
         for (const RequestedPairing& entry : requested) {
            // With p1 and p2 present and p2 requested, p1 is deleted and p2 updated. A request
            // without an id matches neither, so both go and a new pairing is created.
            kept = kept || (entry.info->pairingId.IsSet() && entry.info->pairingId.GetValue() == pairing.first);
         }
         if (!kept) {
            _plugin->DeletePairing(pairing.first);
         }
      }
      for (const RequestedPairing& entry : requested) {
         const PairingInfo& info = *entry.info;
         // An id the plug-in doesn't know leads to creation as well, and that id is not passed on.
         // For a known id only the load balancers are updated; the datastore URLs and peer cluster
         // UUID of the request are not handed over.
         if (info.pairingId.IsSet() && existing.count(info.pairingId.GetValue()) != 0) {
            _plugin->UpdatePairingLoadBalancers(info.pairingId.GetValue(), entry.local, entry.peer);
         } else {
            _plugin->CreatePairing(info.localDatastoreUrl, info.peerClusterUuid, info.peerDatastoreUrl, entry.local,
                                   entry.peer);
         }
      }
   });
}

} // namespace Nerra
