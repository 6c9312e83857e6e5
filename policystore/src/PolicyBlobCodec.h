// Policy bodies as the host configuration file keeps them: Base64 text.
#pragma once

#include <string>

namespace KivoBrimo {

// Throw UlkCtl::Config::ConfigFileException "Unable to Encode string" / "Unable to Decode string".
std::string EncodePolicyBlob(const std::string& bytes);
std::string DecodePolicyBlob(const std::string& text);

}  // namespace KivoBrimo
