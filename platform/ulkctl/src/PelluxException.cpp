#include "ulkctl/PelluxException.h"

#include <utility>

namespace Pellux {
namespace Lib {

PelluxException::PelluxException(std::string message) : _message(std::move(message)) {}

// Out of line so that the type's run-time information lives in one library.
PelluxException::~PelluxException() = default;

std::string PelluxException::GetDetailedMessage() const { return _message; }

}  // namespace Lib
}  // namespace Pellux
