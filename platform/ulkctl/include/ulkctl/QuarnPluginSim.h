// Control of the plug-in's simulated host: the disks and disk groups it reports, its call log
// and its failures. Tests and the demo steer it; the system's code never calls these.
//
// Simulated-host settings it reads on every call:
//   "ulkctl.hostDescription"   a host description file, loaded when the setting names a new file
//   "ulkctl.autoClaim", "ulkctl.autoMount"   "1" turns the mode on
//   "ulkctl.quarnEnabled"      "1": the host's cluster is enabled (GetClusterInfo, and
//                              QuarnUtil::IsQuarnEnabled); a "cluster" line of a description sets it
//   "ulkctl.<Operation>"       N: the next N calls fail ("<Operation>.at" = K: only the K-th);
//   "ulkctl.<Operation>.message", ".exception" (a kind of ThrowQuarnCtlExceptionOfKind,
//   "SystemError" for a management-API fault, or "PelluxException" for the base exception of
//   the host-control libraries, no kernel-control one), ".disk" (the disk a storage exception names),
//   ".afterChange" ("1": fail after the change)
// <Operation> is also a getter of QuarnUlkNicConfig ("ulkctl.GetMasterMulticastGroup" ...); those
// calls are not recorded.
// Every plug-in call is recorded in the journal channel "ulkctl.plugin" as "<Operation> <arguments>".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnPlugin.h"

namespace UlkCtl {
namespace Quarn {
namespace SimHost {

extern const char* const kCallChannel;  // "ulkctl.plugin"
// The groups of a "nic" line that names none.
extern const char* const kDefaultMasterGroup;  // "224.1.2.3"
extern const char* const kDefaultAgentGroup;   // "224.2.3.4"

// Forgets disks, groups, cluster, interfaces, fault domain, the loaded description, objects and
// their counters (settings and journal stay).
void Reset();
// Also writes "ulkctl.quarnEnabled".
void SetCluster(bool enabled, const std::string& clusterUuid, const std::string& nodeUuid);
// First-form interfaces carry storage traffic only and no IPv6 groups.
void SetNicConfigs(const std::vector<Pellux::Quarn::QuarnUlkNicConfig>& nics);
void SetNicConfigs2(const std::vector<Pellux::Quarn::QuarnUlkNicConfig2>& nics);
void SetHostFaultDomainName(const std::string& name);
void SetDisks(const std::vector<CtlDiskInfo>& disks);
void AddDisk(const CtlDiskInfo& disk);
void SetDiskMappings(const std::vector<CtlDiskMapping>& mappings);
std::vector<CtlDiskInfo> GetDisks();
// The objects GetVexoObjectUuids lists, and the counters of each; an object without counters
// is unknown to GetVexoObjectStats.
void SetVexoObjects(const std::vector<std::string>& uuids);
void SetVexoObjectStats(const std::string& uuid, const CtlVexoStats& stats);
void SetVexoClientRoleStats(const CtlVexoStats& stats);
std::vector<CtlDiskMapping> GetDiskMappings();

// Lines of a description, blank lines and "#" comments aside:
//   disk name=<n> uuid=<u> state=<i> reason=<i> ssd=<0|1> absent=<0|1> capacityFlash=<0|1> formatVersion=<i>
//   group cache=<n> cacheUuid=<u> capacity=<n>:<u>,<n>:<u> formatVersion=<i> allFlash=<0|1> flag=<0|1>
//   cluster enabled=<0|1> uuid=<u> node=<u> role=<text> health=<text> members=<node>:<host>,... nodeType=<0|1|2>
//   subcluster uuid=<u> enabled=<0|1> member=<0|1> node=<u> role=<text> health=<text> members=... faultDomain=<n>
//   nic name=<n> master=<group> agent=<group> masterV6=<group> agentV6=<group> masterPort=<i> agentPort=<i>
//       unicastPort=<i> ttl=<i> uuid=<u> quarn=<0|1> witness=<0|1>
//   faultDomain name=<n>
//   witness node=<u> host=<name>
//   settings <key>=<value> ...   (the scalar fields of SimHost::HostConfig, by their member names;
//                                 generation as genMrd, genNum, genTime)
//   datastore uuid=<u> name=<n> cluster=<u> default=<0|1>
//   unicast host=<u> address=<a> port=<i> cluster=<u>
//   pairing id=<id> localUrl=<url> peerCluster=<u> peerUrl=<url> local=<u>,<u>
//   balancer pairing=<id> host=<u> address=<host> port=<i> thumbprint=<t>
//   encryption enabled= changing= erase= kek= hostKey= clientKey= clientCert= dekGeneration= certs=<c>,<c>
//   kms cluster=<id> name=<n> address=<a> port=<i> proxyAddress=<a> proxyPort=<i> user=<n> password=<p>
//   metrics instance=<id> token=<t> port=<i>
// A group with a colon is IPv6. Omitted keys keep the record's defaults (nic: the default groups,
// unset IPv6 groups "::", ports 12345 and 23451, unicast port 12321, TTL 5, storage traffic only).
// The description replaces disks, groups, cluster, interfaces, fault domain and the host
// configuration (ulkctl/QuarnHostConfigSim.h); "ulkctl.quarnEnabled" and "ulkctl.nodeType"
// change only with a "cluster" line.
// Throws QuarnCtlException naming the line on bad input.
void LoadHostDescription(const std::string& path);
void ParseHostDescription(const std::string& text);

// What the next calls of LoadKeysToKernel answer, one per call; the last answer then stays.
// Empty: keys always load. Reset empties it.
void ScriptKeyLoads(const std::vector<bool>& answers);

// Arms a failure through the simulated host's settings (see above).
void FailCall(const std::string& operation, int times, const std::string& message,
              const std::string& kind = "QuarnCtlException", const std::string& disk = std::string(),
              bool afterChange = false);

// Runs on the calling thread at the start of every operation call, before the call takes the
// host's lock, with the operation's name: lets a test act while a disk operation is under way.
// QuarnUtil::DisableQuarnServices runs it too, as "DisableQuarnServices".
// An empty function removes it.
using CallHook = std::function<void(const std::string& operation)>;
void SetCallHook(const CallHook& hook);

// Recorded calls, optionally of one operation only, as "<Operation> <arguments>".
std::vector<std::string> GetCalls(const std::string& operation = std::string());
std::size_t CountCalls(const std::string& operation = std::string());
// Whether a recorded call changes the host: its operation starts with the verb of a change
// ("Set", "Clear", "Add", "Remove", "Join", "Leave", "Reset" ...). The changes among the calls, in order.
bool IsChangingCall(const std::string& call);
std::vector<std::string> GetChanges();

// The file that holds the persisted decommission state: the setting "ulkctl.kivoConf.path",
// by default "kivo.conf" in the simulated host's scratch folder. Its lines are "key = value"
// with the keys "decomState.decommissioned" ("true" or "false"), "decomState.mode" and
// "decomState.version"; a value that does not read makes GetPersistedDecomState throw.
std::string PersistedDecomStatePath();
// Plants any values, bypassing the plug-in's checks; an empty text leaves the key out.
void PlantPersistedDecomState(const std::string& decommissioned, const std::string& mode, const std::string& version);
// The three values as stored ("" for a missing key).
struct PersistedDecomStateText {
  std::string decommissioned;
  std::string mode;
  std::string version;
};
PersistedDecomStateText ReadPersistedDecomState();
// Removes the file.
void ClearPersistedDecomState();

// Calls the installed callbacks as the library would from its own threads.
void FireTaskProgress(const std::string& progressName, std::uint64_t startTime, int percent);
void FireSyncConfiguration();

}  // namespace SimHost
}  // namespace Quarn
}  // namespace UlkCtl
