#include "PolicyBlobCodec.h"

#include <cstdlib>
#include <memory>

#include "garvo/Base64.h"
#include "ulkctl/ConfigFileException.h"

namespace KivoBrimo {
namespace {

struct FreeBuffer {
  void operator()(void* buffer) const { std::free(buffer); }
};

}  // namespace

std::string EncodePolicyBlob(const std::string& bytes) {
  char* text = nullptr;
  if (!Base64_EasyEncode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &text)) {
    throw UlkCtl::Config::ConfigFileException("Unable to Encode string");
  }
  std::unique_ptr<char, FreeBuffer> owned(text);
  return std::string(text);
}

std::string DecodePolicyBlob(const std::string& text) {
  // The decoder reads up to the first zero byte; a text with one inside is no Base64 text,
  // and decoding only its start would hand out a wrong body.
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (text.find('\0') != std::string::npos || !Base64_EasyDecode(text.c_str(), &bytes, &length)) {
    throw UlkCtl::Config::ConfigFileException("Unable to Decode string");
  }
  std::unique_ptr<uint8_t, FreeBuffer> owned(bytes);
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace KivoBrimo
