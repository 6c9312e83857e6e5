/*
 * Converts a configuration tree to lines of text and back. Parse takes the text line by line, lets
 * ParseLine split each into path and value, then walks the path from the root, creating branches
 * and arrays on the way. Array instances are gathered aside by index and attached only after the
 * last line. Format walks the tree depth first and writes a line per value, quoting text so that
 * ParseQuoted restores the same bytes.
 */
#include "ConfigText.h"

#include <cstdio>
#include <map>

#include "ulkctl/ConfigFileException.h"

namespace UlkCtl {
namespace Config {
namespace {

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '"' || c == '\\'; }

// Control bytes become \x escapes, so a newline turns into \x0a and a value cannot spill onto a
// second line. Iterating as unsigned char keeps bytes from 0x80 up out of the "below 0x20" test;
// they are written unchanged.
void AppendQuoted(const std::string& value, std::string& out) {
  out.push_back('"');
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (NeedsEscape(c)) {
      // Holds the backslash, the x, two hex digits and the terminating zero.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out.append(escape);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line's parts; ok is false when the line is not of the file's form.
struct ParsedLine {
  bool ok = false;
  std::string path;
  bool isText = false;
  std::string text;
  uint64_t number = 0;
};

// Expects the opening quote at `pos`, appends the unescaped text to `value` and sets `end` one
// past the closing quote. An unknown escape or a missing closing quote gives false, and `value`
// may then hold a part of the text.
bool ParseQuoted(const std::string& line, size_t pos, std::string& value, size_t& end) {
  if (pos >= line.size() || line[pos] != '"') return false;
  for (++pos; pos < line.size(); ++pos) {
    size_t special = line.find_first_of("\"\\", pos);
    if (special == std::string::npos) return false;
    value.append(line, pos, special - pos);
    pos = special;
    if (line[pos] == '"') {
      end = pos + 1;
      return true;
    }
    if (++pos >= line.size()) return false;
    char e = line[pos];
    if (e == '"' || e == '\\') {
      value.push_back(e);
    } else if (e == 'x' && pos + 2 < line.size() && HexDigit(line[pos + 1]) >= 0 && HexDigit(line[pos + 2]) >= 0) {
      // \x41 gives 4 * 16 + 1 = 65, the letter A. Moving on by two stops at the last hex digit,
      // and the loop's own step leaves it.
      value.push_back(static_cast<char>(HexDigit(line[pos + 1]) * 16 + HexDigit(line[pos + 2])));
      pos += 2;
    } else {
      return false;
    }
  }
  return false;
}

bool ParseNumber(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps. After 1844674407370955161 a final 5 is accepted,
    // being exactly UINT64_MAX, while a 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Splits at the first blank or '=' and sets ok only at the very end, so each early return reports
// a bad line. An unquoted value must be a plain decimal number, and an empty one is refused.
ParsedLine ParseLine(const std::string& line) {
  ParsedLine parsed;
  size_t pos = 0;
  while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != '=') ++pos;
  parsed.path = line.substr(0, pos);
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != '=') return parsed;
  ++pos;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  size_t end = line.size();
  while (end > pos && IsBlank(line[end - 1])) --end;
  if (pos < end && line[pos] == '"') {
    size_t quoteEnd = 0;
    // The closing quote must be the last thing on the line apart from blanks: "a" b is refused.
    if (!ParseQuoted(line, pos, parsed.text, quoteEnd) || quoteEnd != end) return parsed;
    parsed.isText = true;
  } else if (!ParseNumber(line.substr(pos, end - pos), parsed.number)) {
    return parsed;
  }
  parsed.ok = true;
  return parsed;
}

// Instances are read by their index; the arrays get them in index order once the whole
// file has been read.
using PendingInstances = std::map<ConfigArray*, std::map<uint64_t, std::shared_ptr<ConfigBranch>>>;

// Splits "name[12]" into name and index; false when the segment has no index.
bool SplitInstance(const std::string& segment, std::string& name, uint64_t& index, bool& valid) {
  valid = true;
  size_t open = segment.find('[');
  if (open == std::string::npos) return false;
  // For "name[12]" open is 4 and the size 8, so 8 - 4 - 2 = 2 digits are taken from position 5.
  // Testing for the closing bracket first keeps that subtraction from going below zero on "name[".
  valid = open > 0 && segment.back() == ']' && ParseNumber(segment.substr(open + 1, segment.size() - open - 2), index);
  name = segment.substr(0, open);
  return true;
}

}  // namespace

void ConfigText::Parse(const std::string& text, const std::string& source, ConfigBranch& root) {
  PendingInstances pending;
  size_t lineStart = 0;
  for (unsigned lineNumber = 1; lineStart < text.size(); ++lineNumber) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    // Lets files with CRLF line ends parse like those with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;

    // Counts from 1 and includes blank and comment lines, so the number matches what an editor
    // shows.
    auto malformed = [&]() {
      return ConfigFileException("Malformed line " + std::to_string(lineNumber) + " in " + source);
    };
    ParsedLine parsed = ParseLine(line.substr(first));
    if (!parsed.ok || parsed.path.size() < 2 || parsed.path[0] != '/') throw malformed();

    ConfigBranch* branch = &root;
    size_t segmentStart = 1;
    while (true) {
      size_t slash = parsed.path.find('/', segmentStart);
      std::string segment = parsed.path.substr(segmentStart, slash == std::string::npos ? std::string::npos : slash - segmentStart);
      // The tree refuses unusable names, such as the empty segment in "/a//b", without knowing the
      // line; the handler below replaces that error by one that names source and line.
      try {
        if (slash == std::string::npos) {
          if (parsed.isText) {
            branch->SetValue(segment, parsed.text);
          } else {
            branch->SetValue(segment, parsed.number);
          }
          break;
        }
        std::string name;
        uint64_t index = 0;
        bool valid = true;
        if (SplitInstance(segment, name, index, valid)) {
          if (!valid) throw malformed();
          std::shared_ptr<ConfigArray> array = branch->GetArray(name);
          // The array stays alive through its branch and the instance through this map, so the raw
          // pointers used here remain valid for the whole parse.
          std::shared_ptr<ConfigBranch>& instance = pending[array.get()][index];
          if (!instance) instance = std::make_shared<ConfigBranch>();
          branch = instance.get();
        } else {
          branch = branch->GetBranch(segment).get();
        }
      } catch (const ConfigFileException&) {
        throw malformed();
      }
      segmentStart = slash + 1;
    }
  }
  // The inner map is sorted by index, so file order does not matter and gaps close: indexes 7 and
  // 2 end up at positions 1 and 0.
  for (auto& [array, instances] : pending) {
    for (auto& [index, instance] : instances) array->_instances.push_back(instance);
  }
}

std::string ConfigText::Format(const ConfigBranch& root) {
  std::string out;
  FormatBranch(root, "/", out);
  return out;
}

// The prefix carries the full path with its trailing slash, as in "/a/b[0]/", and grows by one
// segment per level. A branch or array without any values below it yields no line.
void ConfigText::FormatBranch(const ConfigBranch& branch, const std::string& prefix, std::string& out) {
  for (const ConfigBranch::Child& child : branch._children) {
    switch (child.kind) {
      case ConfigBranch::Kind::Text:
        out.append(prefix).append(child.name).append(" = ");
        AppendQuoted(child.text, out);
        out.push_back('\n');
        break;
      case ConfigBranch::Kind::Number:
        out.append(prefix).append(child.name).append(" = ").append(std::to_string(child.number)).push_back('\n');
        break;
      case ConfigBranch::Kind::Branch:
        FormatBranch(*child.branch, prefix + child.name + "/", out);
        break;
      case ConfigBranch::Kind::Array:
        for (size_t i = 0; i < child.array->_instances.size(); ++i) {
          FormatBranch(*child.array->_instances[i], prefix + child.name + "[" + std::to_string(i) + "]/", out);
        }
        break;
    }
  }
}

}  // namespace Config
}  // namespace UlkCtl
