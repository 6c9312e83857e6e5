/*
 * Defines the configuration exception's constructor and destructor; the message goes on to
 * PelluxException.
 */
#include "ulkctl/ConfigFileException.h"

#include <utility>

namespace UlkCtl {
namespace Config {

ConfigFileException::ConfigFileException(std::string message) : PelluxException(std::move(message)) {}

ConfigFileException::~ConfigFileException() = default;

}  // namespace Config
}  // namespace UlkCtl
