// Records the plug-in hands out about the host's cluster membership and its storage settings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One unicast agent: a remote host through which this host reaches another cluster.
struct UnicastAgentRecord {
  std::string hostUuid;
  std::int32_t number = 0;
  bool flag = false;
  std::string address;
  std::int32_t port = 0;
  std::string text1;
  std::string text2;
  std::string text3;
  std::string clusterUuid;
};

// A peer load balancer of a data-protection pairing.
struct CtlPeerLoadBalancer {
  std::string hostUuid;
  std::string host;
  std::int32_t port = 0;
  std::string thumbprint;
};

// One remote data-protection pairing.
struct CtlPairingInfo {
  std::string localDatastoreUrl;
  std::string peerClusterUuid;
  std::string peerDatastoreUrl;
  std::vector<std::string> localLoadBalancers;  // host UUIDs
  std::vector<CtlPeerLoadBalancer> peerLoadBalancers;
};

// The cluster's configuration generation.
struct CtlConfigGeneration {
  std::string mrdUuid;
  std::int64_t genNum = 0;
  std::int64_t genTime = 0;
};

namespace Pellux {
namespace Quarn {

class QuarnDatastore {
 public:
  QuarnDatastore(std::string uuid, std::string name, std::string clusterUuid, bool isDefault)
      : _uuid(std::move(uuid)), _name(std::move(name)), _clusterUuid(std::move(clusterUuid)), _isDefault(isDefault) {}
  const std::string& GetUuid() const { return _uuid; }
  const std::string& GetName() const { return _name; }
  const std::string& GetClusterUuid() const { return _clusterUuid; }
  bool IsDefault() const { return _isDefault; }
  // A datastore of another cluster than the given local one; one without a cluster is local.
  bool IsRemote(const std::string& localClusterUuid) const {
    return !_clusterUuid.empty() && _clusterUuid != localClusterUuid;
  }

 private:
  std::string _uuid;
  std::string _name;
  std::string _clusterUuid;
  bool _isDefault;
};

// One key management server. Optional texts are empty when unset, optional numbers -1.
struct KmsInfo {
  std::string kmsClusterId;
  std::string name;
  std::string address;
  std::int32_t port = 0;
  std::string proxyAddress;
  std::int32_t proxyPort = -1;
  std::string userName;
  std::string password;
};

// One in-use metrics configuration, identified by its instance id.
class QuarnMetricsConfig {
 public:
  QuarnMetricsConfig(std::string authToken, std::string instanceId, std::int32_t port)
      : _authToken(std::move(authToken)), _instanceId(std::move(instanceId)), _port(port) {}
  const std::string& GetAuthToken() const { return _authToken; }
  const std::string& GetInstanceId() const { return _instanceId; }
  std::int32_t GetPort() const { return _port; }
  bool operator==(const QuarnMetricsConfig& other) const {
    return _authToken == other._authToken && _instanceId == other._instanceId && _port == other._port;
  }

 private:
  std::string _authToken;
  std::string _instanceId;
  std::int32_t _port;
};

}  // namespace Quarn
}  // namespace Pellux
