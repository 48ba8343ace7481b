/*
 * Default bodies for the optional descriptor operations. Each of read, seek, write and flush
 * throws RVXNotImplementedException naming itself, so an implementation overrides only what its
 * file supports. A caller learns of an unsupported operation by exception, not by a return value.
 */
#include "rvxcore/RVXFileDescriptor.h"

#include "rvxcore/RVXException.h"

namespace RVXCore {

// The descriptor keeps its own copy of the file name.
RVXFileDescriptor::RVXFileDescriptor(const RVXFile& file) : _file(file) {}

RVXFileDescriptor::~RVXFileDescriptor() = default;

size_t RVXFileDescriptor::read(void*, size_t) {
    RVX_THROW(RVXNotImplementedException, u"Read operation not implemented for this descriptor", "RVXCore::RVXFileDescriptor::read");
}

long RVXFileDescriptor::seek(int, long) {
    RVX_THROW(RVXNotImplementedException, u"Seek operation not implemented for this descriptor", "RVXCore::RVXFileDescriptor::seek");
}

size_t RVXFileDescriptor::write(const void*, size_t) {
    RVX_THROW(RVXNotImplementedException, u"Write operation not implemented for this descriptor", "RVXCore::RVXFileDescriptor::write");
}

void RVXFileDescriptor::flush() {
    RVX_THROW(RVXNotImplementedException, u"Flush operation not implemented for this descriptor", "RVXCore::RVXFileDescriptor::flush");
}

}  // namespace RVXCore
