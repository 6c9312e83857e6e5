#include "VmMetadata.h"

#include "kestan/Kestan.h"

namespace Quarn {
namespace PyNorvexUtil {

MDUtil::MDUtil(Halvek::Service::Logger* logger) : _logger(logger) {
   // A failed initialisation shows in each item's status.
   Kestan_Init();
}

MDUtil::~MDUtil() {
   Kestan_Exit();
   _logger = nullptr;
}

} // namespace PyNorvexUtil
} // namespace Quarn
