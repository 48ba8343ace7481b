#pragma once

#include "rvx/publisher/model/HandlerTable.h"
#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeImage.h"
#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/TK_PolyCylinder.h"

namespace RVXToolkit {

// Hands out the geometry handlers: lights, curves, shells, surfaces and
// text. Refusing defaults as in RVXSegmentHandlerBuilder. The shell getter
// takes whether the face list is a list of triangle strips and whether to
// skip the optimisation of the shell when it is submitted.
class RVXGeometryHandlerBuilder {
public:
    virtual ~RVXGeometryHandlerBuilder() = default;
    RVX_GEOMETRY_HANDLERS(RVX_HANDLER_GETTER, RVX_SHELL_GETTER)
};

}  // namespace RVXToolkit
