/*
 * Default font visitor: hands each font on to the next visitor, if there is one.
 */
#include "rvx/publisher/Publisher.h"

namespace RVXToolkit {

void RVXEmbeddedFontVisitor::visitEmbeddedFont(RVXEmbeddedFont* font)
{
    if (_next) _next->visitEmbeddedFont(font);
}

}  // namespace RVXToolkit
