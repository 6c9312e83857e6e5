// The host description's lines of the host configuration.
#include <functional>
#include <map>

#include "DescriptionFields.h"
#include "QuarnPluginState.h"

namespace UlkCtl {
namespace Quarn {
namespace Description {

// Sets the one field that the key names and returns true. An unknown key returns false and leaves
// the record as it was, so a caller can try its own keys first and hand the rest to this function,
// as ParseSubCluster does.
bool ParseClusterRecordField(SimHost::ClusterRecord& record, const std::string& key, const std::string& value,
                             const std::string& line) {
  if (key == "uuid") record.clusterUuid = value;
  else if (key == "node") record.nodeUuid = value;
  else if (key == "role") record.role = value;
  else if (key == "health") record.health = value;
  else if (key == "faultDomain") record.preferredFaultDomain = value;
  else if (key == "members") {
    // Cleared first, so a repeated "members" key replaces the earlier list instead of extending
    // it.
    record.members.clear();
    for (const std::string& item : SplitList(value)) {
      // Splits at the first colon: "a:b:c" becomes the pair "a" and "b:c". An item without a colon
      // throws, and the items before it are already in the record by then.
      const std::size_t colon = item.find(':');
      if (colon == std::string::npos) throw QuarnCtlException("bad member \"" + item + "\" in host description line: " + line);
      record.members.emplace_back(item.substr(0, colon), item.substr(colon + 1));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace Description

namespace {

using namespace Description;
using Setter = std::function<void(SimHost::HostConfig&, const std::string& value, const std::string& line)>;

// Makes a setter bound to one numeric member of HostConfig. The member pointer is captured, not a
// config, so the same setter serves whichever config it is later called with. The parsed number is
// converted to the member's own type.
template <typename Number>
Setter NumberField(Number SimHost::HostConfig::*member) {
  return [member](SimHost::HostConfig& config, const std::string& value, const std::string& line) {
    config.*member = static_cast<Number>(ParseNumber(value, line));
  };
}

// The setter ignores the line text, because ParseBool takes the value alone; the parameter is
// there to fit the common Setter signature.
Setter FlagField(bool SimHost::HostConfig::*member) {
  return [member](SimHost::HostConfig& config, const std::string& value, const std::string&) {
    config.*member = ParseBool(value);
  };
}

Setter TextField(std::string SimHost::HostConfig::*member) {
  return [member](SimHost::HostConfig& config, const std::string& value, const std::string&) { config.*member = value; };
}

// Maps each key of a "settings" line to the setter that stores its value. The table is built once,
// on first use, and then shared. A new setting needs an entry here and no change to
// ParseHostConfigLine.
const std::map<std::string, Setter>& SettingsFields() {
  using C = SimHost::HostConfig;
  static const std::map<std::string, Setter> fields = {
      {"resyncIopsLimit", NumberField(&C::resyncIopsLimit)},
      {"resyncThroughput", NumberField(&C::resyncThroughput)},
      {"dataEfficiencyMode", NumberField(&C::dataEfficiencyMode)},
      {"objectRepairTimer", NumberField(&C::objectRepairTimer)},
      {"siteReadLocality", FlagField(&C::siteReadLocality)},
      {"customizedSwapObject", FlagField(&C::customizedSwapObject)},
      {"largeScaleClusterSupport", FlagField(&C::largeScaleClusterSupport)},
      {"proactiveRebalance", FlagField(&C::proactiveRebalance)},
      {"proactiveRebalanceThreshold", NumberField(&C::proactiveRebalanceThreshold)},
      {"maxDiskVersion", NumberField(&C::maxDiskVersion)},
      {"unmap", FlagField(&C::unmap)},
      {"transitEncryption", FlagField(&C::transitEncryption)},
      {"transitState", TextField(&C::transitState)},
      {"rekeyInterval", NumberField(&C::rekeyInterval)},
      {"archivalDatastoreUrl", TextField(&C::archivalDatastoreUrl)},
      {"usageThreshold", NumberField(&C::usageThreshold)},
      {"replicationPort", NumberField(&C::replicationPort)},
      {"genMrd", [](C& c, const std::string& v, const std::string&) { c.configGeneration.mrdUuid = v; }},
      {"genNum", [](C& c, const std::string& v, const std::string& l) { c.configGeneration.genNum = ParseNumber(v, l); }},
      {"genTime", [](C& c, const std::string& v, const std::string& l) { c.configGeneration.genTime = ParseNumber(v, l); }},
  };
  return fields;
}

// Number fields of 32 bits share this conversion; the line is passed along for ParseNumber's use.
std::int32_t Int(const std::string& value, const std::string& line) {
  return static_cast<std::int32_t>(ParseNumber(value, line));
}

void ParseSubCluster(SimHost::HostConfig& config, std::istringstream& fields, const std::string& line) {
  SimHost::ClusterRecord record;
  // The keys "enabled" and "member" are handled here and the others go to the shared record
  // parser, whose false result for an unknown key is passed on to ForEachField.
  ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
    if (key == "enabled") record.enabled = ParseBool(value);
    else if (key == "member") record.member = ParseBool(value);
    else return ParseClusterRecordField(record, key, value, line);
    return true;
  });
  // Appended only after the whole line has parsed, so a line that throws adds no record. Two lines
  // with the same uuid give two entries.
  config.subClusters.push_back(record);
}

// Writes straight into the given state, so keys that a line leaves out keep what an earlier line
// set. A throw midway leaves the fields before it changed.
void ParseEncryption(SimHost::EncryptionState& encryption, std::istringstream& fields, const std::string& line) {
  ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
    if (key == "enabled") encryption.enabled = ParseBool(value);
    else if (key == "changing") encryption.changing = ParseBool(value);
    else if (key == "erase") encryption.eraseDisksBeforeUse = ParseBool(value);
    else if (key == "kek") encryption.kekId = value;
    else if (key == "hostKey") encryption.hostKeyId = value;
    else if (key == "clientKey") encryption.clientKey = value;
    else if (key == "clientCert") encryption.clientCert = value;
    else if (key == "dekGeneration") {
      // stoull covers the full unsigned 64-bit range and reports bad or too large text with
      // standard exceptions. They are turned into QuarnCtlException here, so the caller sees the
      // offending value and line.
      try {
        encryption.dekGenerationId = std::stoull(value);
      } catch (const std::exception&) {
        throw QuarnCtlException("bad number \"" + value + "\" in host description line: " + line);
      }
    } else if (key == "certs") encryption.kmsServerCerts = SplitList(value);
    else return false;
    return true;
  });
}

// Builds the server as a value and leaves adding it to the caller, so a line that throws adds no
// server. Keys not given keep KmsInfo's defaults.
Pellux::Quarn::KmsInfo ParseKms(std::istringstream& fields, const std::string& line) {
  Pellux::Quarn::KmsInfo kms;
  ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
    if (key == "cluster") kms.kmsClusterId = value;
    else if (key == "name") kms.name = value;
    else if (key == "address") kms.address = value;
    else if (key == "port") kms.port = Int(value, line);
    else if (key == "proxyAddress") kms.proxyAddress = value;
    else if (key == "proxyPort") kms.proxyPort = Int(value, line);
    else if (key == "user") kms.userName = value;
    else if (key == "password") kms.password = value;
    else return false;
    return true;
  });
  return kms;
}

}  // namespace

// Applies one line to the config according to its kind and returns false, with the config
// untouched, when the kind is none of these. Most kinds gather their fields in locals and store
// them at the end; "settings" and "encryption" write field by field.
bool ParseHostConfigLine(SimHost::HostConfig& config, const std::string& kind, std::istringstream& fields,
                         const std::string& line) {
  if (kind == "subcluster") {
    ParseSubCluster(config, fields, line);
  } else if (kind == "witness") {
    std::string node, host;
    ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
      if (key == "node") node = value;
      else if (key == "host") host = value;
      else return false;
      return true;
    });
    // Keyed by node, so a later line for the same node replaces its host.
    config.witnessNodes[node] = host;
  } else if (kind == "settings") {
    ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
      // An unknown key returns false to ForEachField. Known settings take effect at once, so those
      // before a failing field on the same line stay applied.
      auto field = SettingsFields().find(key);
      if (field == SettingsFields().end()) return false;
      field->second(config, value, line);
      return true;
    });
  } else if (kind == "datastore") {
    std::string uuid, name, cluster;
    bool isDefault = false;
    ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
      if (key == "uuid") uuid = value;
      else if (key == "name") name = value;
      else if (key == "cluster") cluster = value;
      else if (key == "default") isDefault = ParseBool(value);
      else return false;
      return true;
    });
    config.datastores.emplace_back(uuid, name, cluster, isDefault);
  } else if (kind == "unicast") {
    UnicastAgentRecord agent;
    ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
      if (key == "host") agent.hostUuid = value;
      else if (key == "address") agent.address = value;
      else if (key == "port") agent.port = Int(value, line);
      else if (key == "cluster") agent.clusterUuid = value;
      else return false;
      return true;
    });
    config.unicastAgents.push_back(agent);
  } else if (kind == "pairing") {
    std::string id;
    CtlPairingInfo pairing;
    ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
      if (key == "id") id = value;
      else if (key == "localUrl") pairing.localDatastoreUrl = value;
      else if (key == "peerCluster") pairing.peerClusterUuid = value;
      else if (key == "peerUrl") pairing.peerDatastoreUrl = value;
      else if (key == "local") pairing.localLoadBalancers = SplitList(value);
      else return false;
      return true;
    });
    // Replaces any pairing with the same id, including the peer balancers already attached to it.
    // A "pairing" line must therefore come before its "balancer" lines.
    config.pairings[id] = pairing;
  } else if (kind == "balancer") {
    std::string id;
    CtlPeerLoadBalancer balancer;
    ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
      if (key == "pairing") id = value;
      else if (key == "host") balancer.hostUuid = value;
      else if (key == "address") balancer.host = value;
      else if (key == "port") balancer.port = Int(value, line);
      else if (key == "thumbprint") balancer.thumbprint = value;
      else return false;
      return true;
    });
    // A balancer is attached to a pairing that already exists: "balancer pairing=p1" throws unless
    // a "pairing id=p1" line was read earlier. Several balancers of one pairing are kept in line
    // order.
    auto pairing = config.pairings.find(id);
    if (pairing == config.pairings.end()) throw QuarnCtlException("balancer of an unknown pairing in line: " + line);
    pairing->second.peerLoadBalancers.push_back(balancer);
  } else if (kind == "encryption") {
    ParseEncryption(config.encryption, fields, line);
  } else if (kind == "kms") {
    // Servers collect in the same encryption state that "encryption" lines edit, so the two kinds
    // may come in either order.
    config.encryption.kmsServers.push_back(ParseKms(fields, line));
  } else if (kind == "metrics") {
    std::string instance, token;
    std::int32_t port = 0;
    ForEachField(fields, line, [&](const std::string& key, const std::string& value) {
      if (key == "instance") instance = value;
      else if (key == "token") token = value;
      else if (key == "port") port = Int(value, line);
      else return false;
      return true;
    });
    // The constructor takes the token before the instance, unlike the order of the locals above.
    config.metricsConfigs.emplace_back(token, instance, port);
  } else {
    return false;
  }
  return true;
}

}  // namespace Quarn
}  // namespace UlkCtl
