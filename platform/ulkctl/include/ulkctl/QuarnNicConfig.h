// Addresses and the storage configuration of one ulknic as the kernel-control library hands
// them out.
#pragma once

#include <cstdint>
#include <string>

namespace Pellux {
namespace Network {

// Throws Pellux::Lib::Quarn::QuarnCtlException for a text that is no IPv4 address.
class Ipv4Address {
 public:
  Ipv4Address();
  explicit Ipv4Address(const std::string& text);
  static bool IsValidAddress(const std::string& text);
  const std::string& GetStringAddress() const { return _text; }

 private:
  std::string _text;
};

// Throws Pellux::Lib::Quarn::QuarnCtlException for a text that is no IPv6 address.
class Ipv6Address {
 public:
  Ipv6Address();
  explicit Ipv6Address(const std::string& text);
  static bool IsValidAddress(const std::string& text);
  const std::string& GetStringAddress() const { return _text; }

 private:
  std::string _text;
};

}  // namespace Network

namespace Quarn {

// A multicast group or unicast address; the flag says which member is meant.
struct QuarnIpAddress {
  bool isIpv6 = false;
  Network::Ipv4Address ipv4;
  Network::Ipv6Address ipv6;
};

// Each getter fails when the simulated host's switch "ulkctl.<Getter>" fires (see
// ulkctl/QuarnPluginSim.h), as a library object whose backing state went away would.
class QuarnUlkNicConfig {
 public:
  QuarnUlkNicConfig(std::string ulknicName, QuarnIpAddress agentMulticastGroup, QuarnIpAddress masterMulticastGroup,
                    std::int32_t agentMulticastPort, std::int32_t masterMulticastPort, std::int32_t hostUnicastPort,
                    std::int32_t multicastTTL, std::string ifaceUuid);

  std::string GetUlknicName() const;
  QuarnIpAddress GetAgentMulticastGroup() const;
  QuarnIpAddress GetMasterMulticastGroup() const;
  std::int32_t GetAgentMulticastPort() const;
  std::int32_t GetMasterMulticastPort() const;
  std::int32_t GetHostUnicastPort() const;
  std::int32_t GetMulticastTTL() const;
  std::string GetIfaceUuid() const;

 private:
  std::string _ulknicName;
  QuarnIpAddress _agentMulticastGroup;
  QuarnIpAddress _masterMulticastGroup;
  std::int32_t _agentMulticastPort;
  std::int32_t _masterMulticastPort;
  std::int32_t _hostUnicastPort;
  std::int32_t _multicastTTL;
  std::string _ifaceUuid;
};

// The second form: the plug-in's full configuration of one interface, with IPv6 groups and the
// traffic flags, which callers read directly.
class QuarnUlkNicConfig2 : public QuarnUlkNicConfig {
 public:
  // Short form: a new interface; unicast port 12321, TTL 5 and no interface UUID.
  QuarnUlkNicConfig2(std::string ulknicName, QuarnIpAddress agentMulticastGroup, QuarnIpAddress agentV6MulticastGroup,
                     QuarnIpAddress masterMulticastGroup, QuarnIpAddress masterV6MulticastGroup,
                     std::int32_t agentMulticastPort, std::int32_t masterMulticastPort, bool quarnTraffic,
                     bool witnessTraffic);
  QuarnUlkNicConfig2(std::string ulknicName, QuarnIpAddress agentMulticastGroup, QuarnIpAddress agentV6MulticastGroup,
                     QuarnIpAddress masterMulticastGroup, QuarnIpAddress masterV6MulticastGroup,
                     std::int32_t agentMulticastPort, std::int32_t masterMulticastPort, std::int32_t hostUnicastPort,
                     std::int32_t multicastTTL, bool quarnTraffic, bool witnessTraffic, std::string ifaceUuid);
  // A first-form configuration carrying storage traffic, with unset IPv6 groups.
  explicit QuarnUlkNicConfig2(const QuarnUlkNicConfig& first);

  QuarnIpAddress GetAgentV6MulticastGroup() const;
  QuarnIpAddress GetMasterV6MulticastGroup() const;

  bool quarnTraffic;
  bool witnessTraffic;

 private:
  QuarnIpAddress _agentV6MulticastGroup;
  QuarnIpAddress _masterV6MulticastGroup;
};

}  // namespace Quarn
}  // namespace Pellux
