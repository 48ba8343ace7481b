#pragma once

#include "rvx/publisher/model/HandlerTable.h"
#include "rvx/y3dtk/BOpcodeAttributes.h"
#include "rvx/y3dtk/BOpcodeCamera.h"
#include "rvx/y3dtk/BOpcodeColor.h"
#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeRendering.h"
#include "rvx/y3dtk/BOpcodeUserData.h"

namespace RVXToolkit {

// Hands out the attribute handlers: colours, patterns, sizes, matrices,
// options, and the camera and view. Refusing defaults as in
// RVXSegmentHandlerBuilder.
class RVXAttributeHandlerBuilder {
public:
    virtual ~RVXAttributeHandlerBuilder() = default;
    RVX_ATTRIBUTE_HANDLERS(RVX_HANDLER_GETTER, RVX_HANDLER_GETTER)
};

}  // namespace RVXToolkit
