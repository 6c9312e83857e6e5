#include "NorvexDecomStateEntry.h"

#include <cstddef>

static_assert(offsetof(NorvexDecomStateEntry, decomJobUuid) == 8, "record layout");
static_assert(offsetof(NorvexDecomStateEntry, progress) == 24, "record layout");
static_assert(offsetof(NorvexDecomStateEntry, affObjList) == 32, "record layout");
static_assert(offsetof(NorvexDecomStateEntry, errorCode) == 48, "record layout");
static_assert(offsetof(NorvexDecomStateEntry, auditReport) == 64, "record layout");
static_assert(offsetof(NorvexDecomStateEntry, bytesToSyncRemaining) == 80, "record layout");
static_assert(offsetof(NorvexDecomStateEntry, totalBytesToSync) == 88, "record layout");

const char kNorvexDecomStateEntryName[] = "NorvexDecomStateEntry";

#define DECOM_FIELD(code, field) {code, offsetof(NorvexDecomStateEntry, field), 0, #field, {0, 0, 0, 0}}

const ExprMshAttrDesc kNorvexDecomStateEntryTable[14] = {
   DECOM_FIELD(EXPR_TYPE_UINT32, decomState),
   DECOM_FIELD(EXPR_TYPE_UINT32, decomJobType),
   DECOM_FIELD(EXPR_TYPE_UUID, decomJobUuid),
   DECOM_FIELD(EXPR_TYPE_UINT32, progress),
   DECOM_FIELD(EXPR_TYPE_LIST, affObjList),
   DECOM_FIELD(EXPR_TYPE_UINT32, errorCode),
   DECOM_FIELD(EXPR_TYPE_UINT32, updateNum),
   DECOM_FIELD(EXPR_TYPE_UINT32, majorVersion),
   DECOM_FIELD(EXPR_TYPE_TEXT, auditReport),
   DECOM_FIELD(EXPR_TYPE_UINT32, numObjectsEvacuated),
   DECOM_FIELD(EXPR_TYPE_UINT32, totalObjectstoEvacuate),
   DECOM_FIELD(EXPR_TYPE_UINT64, bytesToSyncRemaining),
   DECOM_FIELD(EXPR_TYPE_UINT64, totalBytesToSync),
   {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

#undef DECOM_FIELD

std::uint32_t NorvexDecomStateEntryBufferSize(std::uint32_t affectedObjects) { return 656 + 24 * affectedObjects; }
