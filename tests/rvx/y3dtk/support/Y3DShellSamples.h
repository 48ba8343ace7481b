#pragma once

// Sample streams of the shell record in every form that a reader gives
// back whole: raw and quantised points with packed face lists (with holes,
// as strips), bounding-only and header-only shells, attribute sections, and
// compressed blocks of each version, with points or normals inside them or
// raw points after them. (Collections, whose nested records reading drops,
// and global quantisation, which the reader must be told, are seeds of
// their own in the shell record tests.)

#include <vector>

#include "tests/rvx/y3dtk/support/Y3DSamples.h"

class TK_Shell;

namespace y3dtest {

std::vector<SampleStream> ShellSampleStreams();

// Makes SHELL a collection holding one poly-polyline of two points.
void MakeCollectionShell(TK_Shell& shell);

}  // namespace y3dtest
