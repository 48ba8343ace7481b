/*
 * Keeps the per-document state shared by every reader: an optional filter stream with its
 * ownership, the size and item limits, and the depth and item counters.
 */
#include "rvx/package/XMLBuildable.h"

#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

RVXXMLCallback::~RVXXMLCallback()
{
    if (_ownsFilter) delete _filter;
}

void RVXXMLCallback::setFilterInputStream(RVXCore::RVXBufferInputStream* filter, bool own)
{
    // Passing the filter already held does not delete it; OWN then decides who frees it.
    if (_ownsFilter && filter != _filter) delete _filter;
    _filter = filter;
    _ownsFilter = own;
}

void RVXXMLCallback::setLimits(size_t sizeLimit, size_t itemLimit)
{
    _sizeLimit = sizeLimit;
    _itemLimit = itemLimit;
}

void RVXXMLCallback::beginDocument()
{
    // Reset at each document, so the item limit applies to each document separately.
    _depth = 0;
    _items = 0;
}

void RVXXMLCallback::endDocument() {}

void RVXXMLCallback::_countItems(size_t count)
{
    _items += count;
    // With the default limit of 100000, building the 100001st item throws.
    if (_items > _itemLimit) RVX_THROW(RVXIOException, u"Too many items in document", "RVXToolkit::RVXXMLCallback::_countItems");
}

}  // namespace RVXToolkit
