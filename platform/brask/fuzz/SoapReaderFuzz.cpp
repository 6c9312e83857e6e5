// Feeds arbitrary bytes to every SOAP reader; see SoapReadCheck.h for what must hold.
#include "SoapReadCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
   SoapTest::CheckInput(std::string(reinterpret_cast<const char*>(data), size));
   return 0;
}
