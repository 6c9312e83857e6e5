// The object-service unit: its logger, handed over once by the module's start-up and then
// fixed for the life of the process, and the object-status helpers the rest of the unit and
// the object-policy cache lean on.
#pragma once

#include "halvek/Logger.h"
#include "norvex/Norvex.h"

namespace Quarn {
namespace PyNorvexUtil {

// Null changes nothing; the first logger set stays, a later one is not kept.
void SetLogger(Halvek::Service::Logger* logger);

// Null until SetLogger has run.
Halvek::Service::Logger* GetLogger();

// For tests that run one after another in one process: releases the logger, so that the next
// SetLogger is the first again.
void ResetLoggerForTest();

// The five flags of an object's configuration-status entry. Callers pass deleted false; true
// asks for the deleted-object check alone. Throws only what turning the UUID into text throws.
void QueryVEXOObjectStatus(QUARNUUID objectUuid, bool& deleted, bool& compliant, bool& accessible, bool& apd,
                           bool& pdl);

// True when the object has an owner-candidate entry: it is between owners.
bool IsVexoOwnerTransferInProgress(QUARNUUID objectUuid);

} // namespace PyNorvexUtil
} // namespace Quarn
