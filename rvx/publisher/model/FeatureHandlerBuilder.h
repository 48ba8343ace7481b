#pragma once

#include "rvx/publisher/model/HandlerTable.h"
#include "rvx/y3dtk/BOpcodeAttributes.h"
#include "rvx/y3dtk/BOpcodeCamera.h"

namespace RVXToolkit {

// Hands out the texture handlers. Refusing defaults as in
// RVXSegmentHandlerBuilder.
class RVXFeatureHandlerBuilder {
public:
    virtual ~RVXFeatureHandlerBuilder() = default;
    RVX_FEATURE_HANDLERS(RVX_HANDLER_GETTER)
};

}  // namespace RVXToolkit
