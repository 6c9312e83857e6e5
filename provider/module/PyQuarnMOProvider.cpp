// The extension module's one export.
#include "ModuleLifecycle.h"

PyMODINIT_FUNC PyInit_PyQuarnMOProvider(void) { return StartProviderModule(); }
