#pragma once

#include <cstdint>

namespace Brask {

struct TriskVersionRow {
   const char* name;
   const char* nameSpace;
   const char* releaseLabel;
   const char* taskType;
   const char* secondNameSpace;
   std::uint32_t word;
};

struct TriskVersionPair {
   const char* version;
   const char* included;
};

// Filled by the registry when the first unit of a namespace registers.
struct VersionList {
   static constexpr std::uint32_t kCapacity = 64;
   const char* names[kCapacity];
   std::uint32_t count;
};

struct TriskVersions {
   const char* nameSpace;
   const void* nameSpaceId;
   const char* const* importedNameSpaces;
   const TriskVersionRow* versions;
   const TriskVersionPair* versionParents;
   VersionList* publicVersions;
   VersionList* internalVersions;
   std::uint32_t importedCount;
   std::uint32_t versionCount;
   std::uint32_t pairCount;
   std::uint32_t reserved;
   const void* reservedPtr;
   std::int32_t oldestVersion;
   std::int32_t otherVersion;
};

// Release label that marks a version as not yet public.
constexpr const char* kReservedReleaseLabel = "reserved";

// Every namespace record registered so far, in registration order.
const TriskVersions* const* GetRegisteredVersions(std::uint32_t& count);
// True when some registered namespace lists the version.
bool IsKnownVersion(const char* name);

extern const TriskVersions triskVersions;

} // namespace Brask
