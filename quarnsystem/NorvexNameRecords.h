// Payload records of the directory's name entries, decoded with ExprMsh_UmshSingleStructure.
#pragma once

#include <cstddef>

#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"

namespace QuarnNorvexUtil {

// VEXO_NAME (20): the friendly name of an object.
struct NorvexVexoName {
   char* ufn;
   QUARNUUID cid;
};

const ExprMshAttrDesc kNorvexVexoNameTable[] = {
   {23, offsetof(NorvexVexoName, ufn), 0, "ufn", {0, 0, 0, 0}},
   {4, offsetof(NorvexVexoName, cid), 0, "cid", {0, 0, 0, 0}},
   {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

// YELT_NAME (11): a name of the object-store namespace, under the MD5 digest of the name.
struct NorvexYeltName {
   char* ufn;
   QUARNUUID uuid;
   uint32_t flags;
   QUARNUUID cid;
};

const ExprMshAttrDesc kNorvexYeltNameTable[] = {
   {23, offsetof(NorvexYeltName, ufn), 0, "ufn", {0, 0, 0, 0}},
   {4, offsetof(NorvexYeltName, uuid), 0, "uuid", {0, 0, 0, 0}},
   {1, offsetof(NorvexYeltName, flags), 0, "flags", {0, 0, 0, 0}},
   {4, offsetof(NorvexYeltName, cid), 0, "cid", {0, 0, 0, 0}},
   {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

constexpr uint32_t kYeltNameSkipFlag = 4;

} // namespace QuarnNorvexUtil
