#include "SoapFault.h"

#include "brask/Generated.h"

namespace Brask {
namespace Soap {

void ThrowSoapFault(const std::string& reason) { ThrowInvalidArgument(reason.c_str()); }

} // namespace Soap
} // namespace Brask
