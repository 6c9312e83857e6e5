/*
 * Holds IP addresses as checked, canonical text, and the network settings of one interface. An
 * address object is built either as the unspecified address or through RequireAddress, which
 * throws on bad text, so a constructed one holds parseable text. QuarnUlkNicConfig2 extends
 * QuarnUlkNicConfig with IPv6 groups and traffic flags, and can be built from the plain type. The
 * getters of both config classes first call FailIfInjected under their own name, so a read of a
 * setting can be made to fail.
 */
#include "ulkctl/QuarnNicConfig.h"

#include <arpa/inet.h>

#include <utility>

#include "InjectedFailure.h"
#include "ulkctl/QuarnCtlException.h"

namespace Pellux {
namespace Network {

namespace {

// The address in its canonical text form; empty for a text that is none of the family.
std::string CanonicalText(int family, const std::string& text) {
  // Sixteen bytes hold an IPv6 address; an IPv4 one uses the first four.
  unsigned char bytes[16];
  char out[INET6_ADDRSTRLEN];
  // inet_pton returns 1 only for a valid address; 0 for malformed text and -1 for an unsupported
  // family both end as an empty result. The round trip back to text unifies spellings, so
  // "0:0:0:0:0:0:0:1" becomes "::1".
  if (inet_pton(family, text.c_str(), bytes) != 1) return std::string();
  if (inet_ntop(family, bytes, out, sizeof out) == nullptr) return std::string();
  return out;
}

// Turns the empty result into an exception that quotes the rejected text. The address constructors
// call it while initializing _text, so bad input leaves no object behind.
std::string RequireAddress(int family, const std::string& text) {
  std::string canonical = CanonicalText(family, text);
  if (canonical.empty()) {
    throw Pellux::Lib::Quarn::QuarnCtlException("Invalid IP" + std::string(family == AF_INET ? "v4" : "v6") +
                                                " address: " + text);
  }
  return canonical;
}

}  // namespace

// Already in canonical form, so the check is not needed here.
Ipv4Address::Ipv4Address() : _text("0.0.0.0") {}
Ipv4Address::Ipv4Address(const std::string& text) : _text(RequireAddress(AF_INET, text)) {}
// Uses the same conversion as the constructor, so it returns true for exactly the texts the
// constructor accepts, and it reports bad text without throwing.
bool Ipv4Address::IsValidAddress(const std::string& text) { return !CanonicalText(AF_INET, text).empty(); }

Ipv6Address::Ipv6Address() : _text("::") {}
Ipv6Address::Ipv6Address(const std::string& text) : _text(RequireAddress(AF_INET6, text)) {}
bool Ipv6Address::IsValidAddress(const std::string& text) { return !CanonicalText(AF_INET6, text).empty(); }

}  // namespace Network

namespace Quarn {

using UlkCtl::Quarn::FailIfInjected;

// Stores the values as given; ports and TTL are not range-checked here.
QuarnUlkNicConfig::QuarnUlkNicConfig(std::string ulknicName, QuarnIpAddress agentMulticastGroup,
                                     QuarnIpAddress masterMulticastGroup, std::int32_t agentMulticastPort,
                                     std::int32_t masterMulticastPort, std::int32_t hostUnicastPort,
                                     std::int32_t multicastTTL, std::string ifaceUuid)
    : _ulknicName(std::move(ulknicName)),
      _agentMulticastGroup(std::move(agentMulticastGroup)),
      _masterMulticastGroup(std::move(masterMulticastGroup)),
      _agentMulticastPort(agentMulticastPort),
      _masterMulticastPort(masterMulticastPort),
      _hostUnicastPort(hostUnicastPort),
      _multicastTTL(multicastTTL),
      _ifaceUuid(std::move(ifaceUuid)) {}

// Returns a copy, so the caller's text doesn't depend on this object's lifetime. A const getter
// can still throw here, so callers can't treat it as a plain field read.
std::string QuarnUlkNicConfig::GetUlknicName() const {
  FailIfInjected("GetUlknicName");
  return _ulknicName;
}

QuarnIpAddress QuarnUlkNicConfig::GetAgentMulticastGroup() const {
  FailIfInjected("GetAgentMulticastGroup");
  return _agentMulticastGroup;
}

QuarnIpAddress QuarnUlkNicConfig::GetMasterMulticastGroup() const {
  FailIfInjected("GetMasterMulticastGroup");
  return _masterMulticastGroup;
}

std::int32_t QuarnUlkNicConfig::GetAgentMulticastPort() const {
  FailIfInjected("GetAgentMulticastPort");
  return _agentMulticastPort;
}

std::int32_t QuarnUlkNicConfig::GetMasterMulticastPort() const {
  FailIfInjected("GetMasterMulticastPort");
  return _masterMulticastPort;
}

std::int32_t QuarnUlkNicConfig::GetHostUnicastPort() const {
  FailIfInjected("GetHostUnicastPort");
  return _hostUnicastPort;
}

std::int32_t QuarnUlkNicConfig::GetMulticastTTL() const {
  FailIfInjected("GetMulticastTTL");
  return _multicastTTL;
}

std::string QuarnUlkNicConfig::GetIfaceUuid() const {
  FailIfInjected("GetIfaceUuid");
  return _ifaceUuid;
}

namespace {

// A group with no address set that is still marked as IPv6, so code that looks at the flag sees
// the right family.
QuarnIpAddress UnsetV6Group() {
  QuarnIpAddress address;
  address.isIpv6 = true;
  return address;
}

}  // namespace

// Delegates to the full constructor with host unicast port 12321, multicast TTL 5 and an empty
// interface UUID. The two literals sit between the ports and the flags, so their order matters.
QuarnUlkNicConfig2::QuarnUlkNicConfig2(std::string ulknicName, QuarnIpAddress agentMulticastGroup,
                                       QuarnIpAddress agentV6MulticastGroup, QuarnIpAddress masterMulticastGroup,
                                       QuarnIpAddress masterV6MulticastGroup, std::int32_t agentMulticastPort,
                                       std::int32_t masterMulticastPort, bool quarnTraffic, bool witnessTraffic)
    : QuarnUlkNicConfig2(std::move(ulknicName), std::move(agentMulticastGroup), std::move(agentV6MulticastGroup),
                         std::move(masterMulticastGroup), std::move(masterV6MulticastGroup), agentMulticastPort,
                         masterMulticastPort, 12321, 5, quarnTraffic, witnessTraffic, std::string()) {}

// The two flags have the same names as the members: in the initializer list the name outside the
// parentheses is the member and the one inside is the parameter.
QuarnUlkNicConfig2::QuarnUlkNicConfig2(std::string ulknicName, QuarnIpAddress agentMulticastGroup,
                                       QuarnIpAddress agentV6MulticastGroup, QuarnIpAddress masterMulticastGroup,
                                       QuarnIpAddress masterV6MulticastGroup, std::int32_t agentMulticastPort,
                                       std::int32_t masterMulticastPort, std::int32_t hostUnicastPort,
                                       std::int32_t multicastTTL, bool quarnTraffic, bool witnessTraffic,
                                       std::string ifaceUuid)
    : QuarnUlkNicConfig(std::move(ulknicName), std::move(agentMulticastGroup), std::move(masterMulticastGroup),
                        agentMulticastPort, masterMulticastPort, hostUnicastPort, multicastTTL, std::move(ifaceUuid)),
      quarnTraffic(quarnTraffic),
      witnessTraffic(witnessTraffic),
      _agentV6MulticastGroup(std::move(agentV6MulticastGroup)),
      _masterV6MulticastGroup(std::move(masterV6MulticastGroup)) {}

// Widens a plain config: the base part is copied as a whole, not through the getters, so no
// injected getter failure fires here. The new fields get fixed values: quarn traffic on, witness
// traffic off, both IPv6 groups unset.
QuarnUlkNicConfig2::QuarnUlkNicConfig2(const QuarnUlkNicConfig& first)
    : QuarnUlkNicConfig(first),
      quarnTraffic(true),
      witnessTraffic(false),
      _agentV6MulticastGroup(UnsetV6Group()),
      _masterV6MulticastGroup(UnsetV6Group()) {}

QuarnIpAddress QuarnUlkNicConfig2::GetAgentV6MulticastGroup() const {
  FailIfInjected("GetAgentV6MulticastGroup");
  return _agentV6MulticastGroup;
}

QuarnIpAddress QuarnUlkNicConfig2::GetMasterV6MulticastGroup() const {
  FailIfInjected("GetMasterV6MulticastGroup");
  return _masterV6MulticastGroup;
}

}  // namespace Quarn
}  // namespace Pellux
