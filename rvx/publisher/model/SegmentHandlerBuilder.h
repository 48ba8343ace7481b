#pragma once

#include "rvx/publisher/model/HandlerTable.h"
#include "rvx/y3dtk/BOpcodeStructure.h"

namespace RVXToolkit {

// Hands out the structure handlers: opening, closing, including and styling
// segments. Every getter here refuses with
// RVXCore::RVXNotImplementedException; a builder that offers a handler
// overrides its getter. The caller neither owns nor deletes a handler.
class RVXSegmentHandlerBuilder {
public:
    virtual ~RVXSegmentHandlerBuilder() = default;
    RVX_SEGMENT_HANDLERS(RVX_HANDLER_GETTER)
};

}  // namespace RVXToolkit
