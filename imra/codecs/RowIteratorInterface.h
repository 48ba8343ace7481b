#pragma once

#include <cstdint>
#include <string>

#include "imra/DataBuffer.h"
#include "imra/Geometry.h"
#include "imra/StringBuffer.h"

namespace Imra {

// Rows of one frame, top to bottom: start, then getRow and next for every
// row, then finish. Codecs implement it for reading and pull it for
// writing.
class RowIteratorInterface {
public:
    virtual ~RowIteratorInterface() = default;
    virtual int32_t getRowBytes() = 0;
    // Copies the current row into ROW's bytes (at least getRowBytes long).
    virtual void getRow(DataBuffer& row) = 0;
    // Moves to the following row; false tells the caller to stop.
    virtual bool next() = 0;
    virtual int32_t getNumRows() = 0;
    virtual int32_t getNumColumns() = 0;
    virtual void start() = 0;
    virtual void finish() = 0;
};

// Second base of the row iterators, and of the frames that hand out tiles,
// that can tell why what they delivered is not the file's picture: its data
// ends early or is damaged, or the frame is beyond a limit the codec keeps.
// What they deliver stays what the codec's rules make of it (zeros, or the
// format's fill); whoever builds a picture from it asks here first, so that
// no picture is made of rows that were not read. A codec that raises while
// it decodes may tell its reason here too: the reason is then what the
// core raises. A frame that reports no pixels, and a reader that opened no
// frame, may tell here why: the core then refuses the file with that
// reason.
class ReadFailureInterface {
public:
    virtual ~ReadFailureInterface() = default;
    // False while all that was delivered was read; otherwise true, and
    // REASON names the format and the cause ("TIFF file ends inside the
    // data of rows 32 to 63").
    virtual bool getReadFailure(StringBuffer& reason) = 0;
};

// Whether OBJECT (a reader, frame, tile reader or row iterator) tells a
// read failure through ReadFailureInterface; REASON receives its words,
// and is emptied when it tells none.
template <class Object>
bool tellsReadFailure(Object* object, std::string& reason) {
    reason.clear();
    auto* failures = dynamic_cast<ReadFailureInterface*>(object);
    StringBuffer told;
    if (failures == nullptr || !failures->getReadFailure(told))
        return false;
    reason = textOf(told);
    return true;
}

// A row iterator limited to a rectangle of its frame. Coordinates are
// clamped into the frame; with a region set the row and column counts are
// end - start + 1 and rows run from the start column to the end column.
class SubRegionRowIteratorInterface : public RowIteratorInterface {
public:
    virtual void resetRegion() = 0;
    virtual void setRegionStart(int32_t row, int32_t column) = 0;
    virtual void getRegionStart(int32_t& row, int32_t& column) = 0;
    virtual void setRegionEnd(int32_t row, int32_t column) = 0;
    virtual void getRegionEnd(int32_t& row, int32_t& column) = 0;
};

// A region iterator that delivers its rectangle at a reduced size, which it
// is given first.
class SubSamplingRowIteratorInterface : public SubRegionRowIteratorInterface {
public:
    virtual void setSubsampledSize(const Size& size) = 0;
};

}  // namespace Imra
