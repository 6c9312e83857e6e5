#pragma once

// Text forms of the primitive wire values, shared by the writer and the reader.
#include "brask/Values.h"
#include "halvek/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Brask {
namespace Soap {

void AppendInt(std::string& out, std::int64_t value);
// Shortest text that reads back to the same float; "NaN", "INF", "-INF" for the others.
void AppendFloat(std::string& out, float value);
inline const char* BoolText(bool value) { return value ? "true" : "false"; }
void AppendDateTime(std::string& out, const Halvek::System::DateTime& value);
void AppendBase64(std::string& out, const Binary& value);

// Each answers false for text its type cannot take; surrounding XML blanks are allowed.
bool ParseInt32(std::string_view text, int& out);
bool ParseInt64(std::string_view text, long& out);
bool ParseFloat(std::string_view text, float& out);
bool ParseBool(std::string_view text, bool& out);
bool ParseDateTime(std::string_view text, Halvek::System::DateTime& out);
bool ParseBase64(std::string_view text, Binary& out);

} // namespace Soap
} // namespace Brask
