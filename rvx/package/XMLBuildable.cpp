#include "rvx/package/XMLBuildable.h"

#include "rvxcore/RVXBufferInputStream.h"

namespace RVXToolkit {

RVXXMLCallback::~RVXXMLCallback()
{
    if (_ownsFilter) delete _filter;
}

void RVXXMLCallback::setFilterInputStream(RVXCore::RVXBufferInputStream* filter, bool own)
{
    if (_ownsFilter && filter != _filter) delete _filter;
    _filter = filter;
    _ownsFilter = own;
}

}  // namespace RVXToolkit
