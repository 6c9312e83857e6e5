// What the host configuration file throws: unreadable text, a failed write, a bad name.
#pragma once

#include <string>

#include "ulkctl/PelluxException.h"

namespace UlkCtl {
namespace Config {

class ConfigFileException : public Pellux::Lib::PelluxException {
 public:
  explicit ConfigFileException(std::string message);
  ~ConfigFileException() override;
};

}  // namespace Config
}  // namespace UlkCtl
