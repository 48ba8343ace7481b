/*
 * Implements the base row filter: a growable array of owned input providers, first held in five
 * inline slots, plus an output data model and size that Init fixes once. Inputs are appended
 * before Init, wrapped in a model converter when their model differs. Init then copies the single
 * input's model or takes the one given. Until Init, size, model and row width throw; the
 * capability, extent and availability queries forward to the single input only when its size
 * equals the filter's.
 */
#include "imra/ImageFilter.h"

#include <algorithm>
#include <limits>
#include <new>

#include "imra/IMRAException.h"
#include "imra/PixelType.h"

namespace Imra {

namespace {

// Messages are picked by the error code as an index, so the table's order must follow the enum's
// values.
[[noreturn]] void fail(ImageFilterError code) {
    static constexpr const char* kMessages[] = {"Init has not been called", "No valid inputs", "",
                                                "Too many connected inputs", "Init has already been called"};
    throw new ImageFilterException(kMessages[code], code);
}

bool sameSize(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

}  // namespace

ImageFilter::ImageFilter()
    : _inlineInputs(), _inputs(_inlineInputs), _capacity(kInputGrowth), _count(0), _width(0), _height(0) {}

// The filter owns each connected input, so deleting it deletes the chain; the pointer array itself
// is freed only when it grew past the inline slots.
ImageFilter::~ImageFilter() {
    for (int32_t i = 0; i < _count; ++i)
        delete _inputs[i];
    if (_inputs != _inlineInputs)
        delete[] _inputs;
}

void ImageFilter::requireModel() const {
    if (!_dataModel)
        fail(kFilterNotInitialised);
}

void ImageFilter::requireNoModel() const {
    if (_dataModel)
        fail(kFilterAlreadyInitialised);
}

Size ImageFilter::getSize() {
    requireModel();
    return Size(_width, _height);
}

const DataModel& ImageFilter::getDataModel() {
    requireModel();
    return *_dataModel;
}

int64_t ImageFilter::getBytesPerRow() {
    requireModel();
    return bytesPerRow(_width, _dataModel->getPixelType());
}

// Forwarding needs exactly one input of the filter's size; with two inputs, or one of 100x50 under
// a 200x100 filter, the base answers for itself instead.
RowProviderInterface* ImageFilter::sameSizeInput() {
    if (_count != 1 || !sameSize(_inputs[0]->getSize(), Size(_width, _height)))
        return nullptr;
    return _inputs[0];
}

bool ImageFilter::queryCapability() {
    RowProviderInterface* input = sameSizeInput();
    return input != nullptr && input->queryCapability();
}

bool ImageFilter::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    if (RowProviderInterface* input = sameSizeInput())
        return input->getColumnExtent(firstColumn, columnCount);
    // With no input to forward to, the extent is the whole row: columns 0 to _width - 1.
    firstColumn = 0;
    columnCount = _width;
    return true;
}

int32_t ImageFilter::isAvailable() {
    RowProviderInterface* input = sameSizeInput();
    // Answers 1 when there is no single same-sized input to ask.
    return input != nullptr ? input->isAvailable() : 1;
}

void ImageFilter::notifyProvider() {
    // Forwards only when exactly one input exists, whatever its size.
    if (_count == 1)
        _inputs[0]->notifyProvider();
}

bool ImageFilter::isReady() {
    // Not ready until Init has run and at least one input exists; then every input must be ready.
    if (_count < 1 || !_dataModel)
        return false;
    return std::all_of(_inputs, _inputs + _count, [](RowProviderInterface* input) { return input->isReady(); });
}

PixelValue* ImageFilter::convertPixelValue(PixelValue& value) {
    for (int32_t i = 0; i < _count; ++i) {
        if (auto* filter = dynamic_cast<ImageFilter*>(_inputs[i]))
            return filter->convertPixelValue(value);
    }
    return nullptr;
}

// Grows by kInputGrowth: five inline slots, then heap arrays of 10, 15 and so on; only the first
// _count pointers are copied.
void ImageFilter::growInputs() {
    auto** grown = new RowProviderInterface*[_capacity + kInputGrowth]();
    std::copy(_inputs, _inputs + _count, grown);
    if (_inputs != _inlineInputs)
        delete[] _inputs;
    _inputs = grown;
    _capacity += kInputGrowth;
}

void ImageFilter::append(RowProviderInterface* input) {
    if (_count == _capacity)
        growInputs();
    _inputs[_count++] = input;
}

bool ImageFilter::addInput(RowProviderInterface*& input) {
    // After Init, every new input is checked against the filter's own model.
    if (_dataModel)
        return addConvertedInput(input, *_dataModel);
    if (input == nullptr)
        return false;
    append(input);
    return true;
}

bool ImageFilter::addConvertedInput(RowProviderInterface*& input, const DataModel& target) {
    // Growth happens before the null check, so a null input can still enlarge the array.
    if (_count == _capacity)
        growInputs();
    if (input == nullptr)
        return false;
    const DataModel& source = input->getDataModel();
    // Tries the source model's converter to the target first, then the target's converter from the
    // source; when either side is not a ColorModelInterface, the input is refused and stays the
    // caller's.
    if (source.differs(target)) {
        const auto* sourceSide = dynamic_cast<const ColorModelInterface*>(&source);
        const auto* targetSide = dynamic_cast<const ColorModelInterface*>(&target);
        if (sourceSide == nullptr || targetSide == nullptr)
            return false;
        if (sourceSide->canConvertTo(target))
            input = sourceSide->makeConverterTo(target, input);
        else if (targetSide->canConvertFrom(source))
            input = targetSide->makeConverterFrom(source, input);
        else
            return false;
    }
    append(input);
    return true;
}

void ImageFilter::Init(const Size& size) {
    requireNoModel();
    if (_count < 1)
        fail(kFilterNoValidInputs);
    // Init(size) requires exactly one input because the output model is cloned from it.
    if (_count > 1)
        fail(kFilterTooManyInputs);
    _dataModel.reset(_inputs[0]->getDataModel().clone());
    _width = size.width;
    _height = size.height;
}

void ImageFilter::Init(const Size& size, const DataModel& model) {
    requireNoModel();
    _dataModel.reset(model.clone());
    _width = size.width;
    _height = size.height;
}

RowProviderInterface* ImageFilter::getInput(int32_t index) const {
    // Inputs past the count are refused as well: the slots there are empty.
    if (index < 0 || index >= _count)
        fail(kFilterNoValidInputs);
    return _inputs[index];
}

int32_t rowBufferBytes(RowProviderInterface& provider) {
    const int64_t bytes = provider.getBytesPerRow();
    // A negative count, or a row wider than int32_t bytes, is reported as an allocation failure
    // rather than truncated.
    if (bytes < 0 || bytes > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    return static_cast<int32_t>(bytes);
}

}  // namespace Imra
