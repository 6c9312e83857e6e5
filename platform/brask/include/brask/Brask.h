#pragma once

// The object-model runtime: values, registry, managed objects, and its own types.
#include "brask/BraskTypes.h"
#include "brask/Generated.h"
