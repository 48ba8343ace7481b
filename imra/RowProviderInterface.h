#pragma once

#include <cstdint>

#include "imra/DataBuffer.h"
#include "imra/Geometry.h"

namespace Imra {

class DataModel;

// The pull interface all raster data flows through. A consumer asks for the
// size and data model, allocates one buffer of getBytesPerRow bytes and then
// asks for the rows one after another, top to bottom, each once.
class RowProviderInterface {
public:
    virtual ~RowProviderInterface() = default;
    // Writes the next row into ROW (at least getBytesPerRow bytes). The
    // count answered is informative only.
    virtual int32_t getNextRow(DataBuffer& row) = 0;
    virtual int32_t getRemainingRows() = 0;
    virtual Size getSize() = 0;
    // The provider keeps ownership.
    virtual const DataModel& getDataModel() = 0;
    // Whether a consumer must draw each row only inside getColumnExtent.
    virtual bool queryCapability() = 0;
    // A run of columns of the current row that carry data.
    virtual bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) = 0;
    virtual void notifyProvider() = 0;
    // A consumer that clips draws nothing of the current row at 0 or less.
    virtual int32_t isAvailable() = 0;
    // bytesPerRow of the width and pixel type: a multiple of 8.
    virtual int64_t getBytesPerRow() = 0;
    virtual bool isReady() = 0;
};

}  // namespace Imra
