/*
 * Gives every getter of the segment, geometry, feature and attribute builder interfaces a default
 * body that throws RVXNotImplementedException naming that getter, so a builder overrides only the
 * handlers it offers. Each list from HandlerTable.h expands through its own refusing macro, which
 * drops the opcode and light columns.
 */
#include "rvx/publisher/model/AttributeHandlerBuilder.h"
#include "rvx/publisher/model/FeatureHandlerBuilder.h"
#include "rvx/publisher/model/GeometryHandlerBuilder.h"
#include "rvx/publisher/model/SegmentHandlerBuilder.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

namespace {

[[noreturn]] void Refuse(const char* function)
{
    RVX_THROW(RVXNotImplementedException, u"Handler not available in this builder", function);
}

}  // namespace

// One refusing getter of BUILDER.
#define RVX_REFUSE_IN(Builder, Name, Class, ...) \
    Class* Builder::get##Name##Handler(__VA_ARGS__) { Refuse("RVXToolkit::" #Builder "::get" #Name "Handler"); }

#define RVX_REFUSE_SEGMENT(Name, Opcode, Class, Light) RVX_REFUSE_IN(RVXSegmentHandlerBuilder, Name, Class)
#define RVX_REFUSE_GEOMETRY(Name, Opcode, Class, Light) RVX_REFUSE_IN(RVXGeometryHandlerBuilder, Name, Class)
// The shell getter is declared with two bool parameters, so its refusing body must repeat them to
// define the declared function rather than a new overload.
#define RVX_REFUSE_SHELL(Name, Opcode, Class, Light) RVX_REFUSE_IN(RVXGeometryHandlerBuilder, Name, Class, bool, bool)
#define RVX_REFUSE_FEATURE(Name, Opcode, Class, Light) RVX_REFUSE_IN(RVXFeatureHandlerBuilder, Name, Class)
#define RVX_REFUSE_ATTRIBUTE(Name, Opcode, Class, Light) RVX_REFUSE_IN(RVXAttributeHandlerBuilder, Name, Class)

RVX_SEGMENT_HANDLERS(RVX_REFUSE_SEGMENT)
RVX_GEOMETRY_HANDLERS(RVX_REFUSE_GEOMETRY, RVX_REFUSE_SHELL)
RVX_FEATURE_HANDLERS(RVX_REFUSE_FEATURE)
RVX_ATTRIBUTE_HANDLERS(RVX_REFUSE_ATTRIBUTE, RVX_REFUSE_ATTRIBUTE)

}  // namespace RVXToolkit
