#pragma once

#include "rvxcore/RVXCoreMemory.h"

namespace RVXToolkit {

// Empty allocation base of the package toolkit's classes, the counterpart of
// RVXCore::RVXCoreMemory.
class RVXToolkitMemory {};

}  // namespace RVXToolkit
