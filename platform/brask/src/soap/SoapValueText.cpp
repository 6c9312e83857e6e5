/*
 * Turns primitive values into their wire text and back. The Append functions add to the end of the
 * given string, so they can write straight into an output buffer. The Parse functions trim XML
 * blanks first and report bad text by returning false; the number, bool and Base64 ones set their
 * output only on success.
 */
#include "SoapValueText.h"

#include "garvo/Base64.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace Brask {
namespace Soap {

namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view text) {
   while (!text.empty() && IsXmlBlank(text.front())) {
      text.remove_prefix(1);
   }
   while (!text.empty() && IsXmlBlank(text.back())) {
      text.remove_suffix(1);
   }
   return text;
}

template <typename T>
bool ParseInteger(std::string_view text, T& out) {
   text = Trim(text);
   // from_chars takes no leading plus, so it is removed here. Without the check for a following
   // minus, "+-5" would then pass as -5.
   if (!text.empty() && text.front() == '+') {
      text.remove_prefix(1);
      if (!text.empty() && text.front() == '-') {
         return false;
      }
   }
   T value{};
   auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
   // The whole text must be used up: "12x" stops at the x and fails. A number outside the range of
   // T, such as 3000000000 for a 32-bit int, sets error.
   if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return false;
   }
   out = value;
   return true;
}

// The Base64 functions return buffers that are released with std::free, not delete.
struct FreeDeleter {
   void operator()(void* p) const noexcept { std::free(p); }
};

} // namespace

void AppendInt(std::string& out, std::int64_t value) {
   // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
   // room and its error can be ignored.
   char buffer[24];
   auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
   (void)error;
   out.append(buffer, end);
}

void AppendFloat(std::string& out, float value) {
   // NaN and the infinities are handled apart because to_chars would spell them "nan" and "inf",
   // which ParseFloat refuses.
   if (std::isnan(value)) {
      out += "NaN";
   } else if (std::isinf(value)) {
      out += value > 0 ? "INF" : "-INF";
   } else {
      char buffer[32];
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
      (void)error;
      out.append(buffer, end);
   }
}

void AppendDateTime(std::string& out, const Halvek::System::DateTime& value) { out += value.ToString(); }

void AppendBase64(std::string& out, const Binary& value) {
   char* encoded = nullptr;
   if (!Base64_EasyEncode(value.data(), value.size(), &encoded)) {
      throw Halvek::InvalidArgumentException("binary value cannot be encoded");
   }
   // Takes ownership before the append, so the buffer is freed even if the string fails to grow.
   std::unique_ptr<char, FreeDeleter> owner(encoded);
   out += encoded;
}

bool ParseInt32(std::string_view text, int& out) { return ParseInteger(text, out); }
bool ParseInt64(std::string_view text, long& out) { return ParseInteger(text, out); }

bool ParseFloat(std::string_view text, float& out) {
   text = Trim(text);
   if (text == "NaN") {
      out = std::numeric_limits<float>::quiet_NaN();
      return true;
   }
   if (text == "INF" || text == "+INF") {
      out = std::numeric_limits<float>::infinity();
      return true;
   }
   if (text == "-INF") {
      out = -std::numeric_limits<float>::infinity();
      return true;
   }
   if (!text.empty() && text.front() == '+') {
      text.remove_prefix(1);
   }
   // from_chars would take "inf" and "nan" spellings too; the wire has only the ones above.
   for (char c : text) {
      if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) {
         return false;
      }
   }
   float value = 0;
   auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
   // A value beyond the float range, such as 1e99, fails here and does not turn into infinity.
   if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return false;
   }
   out = value;
   return true;
}

// Exactly four spellings are accepted, and case matters: "TRUE" is refused.
bool ParseBool(std::string_view text, bool& out) {
   text = Trim(text);
   if (text == "true" || text == "1") {
      out = true;
   } else if (text == "false" || text == "0") {
      out = false;
   } else {
      return false;
   }
   return true;
}

bool ParseDateTime(std::string_view text, Halvek::System::DateTime& out) {
   return Halvek::System::DateTime::Parse(std::string(Trim(text)), out);
}

bool ParseBase64(std::string_view text, Binary& out) {
   std::string encoded(Trim(text));
   // The decoder takes a C string and would stop at an embedded zero byte, silently ignoring what
   // follows, so such text is refused first.
   if (encoded.find('\0') != std::string::npos) {
      return false;
   }
   std::uint8_t* decoded = nullptr;
   std::size_t length = 0;
   if (!Base64_EasyDecode(encoded.c_str(), &decoded, &length)) {
      return false;
   }
   std::unique_ptr<std::uint8_t, FreeDeleter> owner(decoded);
   out.assign(decoded, decoded + length);
   return true;
}

} // namespace Soap
} // namespace Brask
