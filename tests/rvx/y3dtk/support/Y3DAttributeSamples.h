#pragma once

// Sample streams of the attribute records: colours, rendering options and
// the other mask records, simple attributes, user data and references,
// cameras, textures and image announcements; the last holds every one of
// their records.

#include <vector>

#include "tests/rvx/y3dtk/support/Y3DSamples.h"

namespace y3dtest {

std::vector<SampleStream> AttributeSampleStreams();

}  // namespace y3dtest
