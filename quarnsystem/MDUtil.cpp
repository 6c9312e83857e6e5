#include "VmMetadata.h"

#include "kestan/Kestan.h"

namespace Quarn {
namespace PyNorvexUtil {

// A failed initialisation shows in each item's status.
MDUtil::MDUtil(Halvek::Service::Logger* logger) : _logger(logger), _initialized(!KESTAN_FAILED(Kestan_Init())) {}

MDUtil::~MDUtil() {
   if (_initialized) {
      Kestan_Exit();
   }
   _logger = nullptr;
}

} // namespace PyNorvexUtil
} // namespace Quarn
