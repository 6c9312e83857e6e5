// The text form of the host configuration file: one line per value,
//   /Branch/array[0]/name = "text"      or      /Branch/name = 42
// strings quoted, with \\, \" and \xHH escapes for the bytes that need them.
#pragma once

#include <string>

#include "ulkctl/ConfigTree.h"

namespace UlkCtl {
namespace Config {

class ConfigText {
 public:
  // Fills the (empty) root from the text. A line that is not of the form above throws
  // ConfigFileException naming the source and the line: nothing of a file is dropped silently.
  static void Parse(const std::string& text, const std::string& source, ConfigBranch& root);

  static std::string Format(const ConfigBranch& root);

 private:
  static void FormatBranch(const ConfigBranch& branch, const std::string& prefix, std::string& out);
};

}  // namespace Config
}  // namespace UlkCtl
