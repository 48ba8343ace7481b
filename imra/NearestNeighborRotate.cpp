#include "imra/NearestNeighborRotate.h"

#include "imra/PixelType.h"

namespace Imra {

BlankSource::BlankSource(int32_t width, int32_t height, PixelValue colour, const DataModel& model)
    : _width(width),
      _rowsRemaining(height),
      _bytesPerRow(bytesPerRow(width, model.getPixelType())),
      _reportedWidth(width),
      _reportedHeight(height),
      _model(model.clone()),
      _copier(createPixelCopier(model.getPixelType(), false, nullptr)),
      _colour(colour) {}

int32_t BlankSource::getNextRow(DataBuffer& row) {
    _copier->fill(row.getData(), 0, _colour, _width);
    return --_rowsRemaining;
}

bool BlankSource::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    firstColumn = 0;
    columnCount = _width;
    return true;
}

}  // namespace Imra
