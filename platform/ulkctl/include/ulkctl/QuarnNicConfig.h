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

}  // namespace Quarn
}  // namespace Pellux
