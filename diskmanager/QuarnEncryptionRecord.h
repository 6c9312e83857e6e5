// The host's data-at-rest encryption state as the disk manager reads it from the plug-in and
// applies a requested one. A tri-state is -1 unset, 0 false, 1 true.
#pragma once

#include "halvek/Optional.h"
#include "ulkctl/QuarnHostConfig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quarnsvc {

struct QuarnEncryptionRecord {
   std::int8_t enabled = -1;
   std::int8_t changing = -1;
   std::int8_t eraseDisksBeforeUse = -1;
   // 64 bits, as the configuration carries it: a generation read back and sent again compares equal.
   Halvek::Optional<std::int64_t> dekGenerationId;
   Halvek::Optional<std::string> kekId;
   Halvek::Optional<std::string> hostKeyId;
   Halvek::Optional<std::string> clientCert;
   Halvek::Optional<std::string> clientKey;  // a secret: never logged
   Halvek::Optional<std::shared_ptr<std::vector<Pellux::Quarn::KmsInfo>>> kmipServers;
   Halvek::Optional<std::vector<std::string>> kmsServerCerts;
};

} // namespace Quarnsvc
