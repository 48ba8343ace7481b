#pragma once

#include <cstdint>
#include <memory>

#include "imra/DataModel.h"
#include "imra/PixelValue.h"
#include "imra/RowProviderInterface.h"

namespace Imra {

// Codes of ImageFilterException.
enum ImageFilterError : int32_t {
    kFilterNotInitialised = 0,    // "Init has not been called"
    kFilterNoValidInputs = 1,     // "No valid inputs"
    kFilterShearBackground = 2,   // shear filters: their class name
    kFilterTooManyInputs = 3,     // "Too many connected inputs"
    kFilterAlreadyInitialised = 4,  // "Init has already been called"
};

// Base of every row filter. A filter owns the inputs it has connected, so
// deleting the last filter of a chain deletes the chain; an input that could
// not be connected stays the caller's. Derived filters are built in one
// order: output data model, inputs (addConvertedInput or addInput), Init,
// then their own buffers sized from getInput(0).
class ImageFilter : public RowProviderInterface {
public:
    ImageFilter();
    ImageFilter(const ImageFilter&) = delete;
    ImageFilter& operator=(const ImageFilter&) = delete;
    ~ImageFilter() override;

    // Throw "Init has not been called" before Init.
    Size getSize() override;
    const DataModel& getDataModel() override;
    int64_t getBytesPerRow() override;

    // Asked of the single input when its size is the filter's; otherwise the
    // whole row is the answer.
    bool queryCapability() override;
    bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) override;
    int32_t isAvailable() override;
    void notifyProvider() override;
    bool isReady() override;

    // Brings VALUE, given in the model of the chain's source, into this
    // filter's model in place. The base asks the first input that is a
    // filter; null when there is none.
    virtual PixelValue* convertPixelValue(PixelValue& value);

    // Appends a non-null input; once initialised, as addConvertedInput with
    // the filter's own model.
    bool addInput(RowProviderInterface*& input);
    // Appends INPUT, first wrapped in the converter its model and TARGET
    // agree on when they differ; INPUT then names the converter, which owns
    // the provider passed in. False, with nothing appended, when no
    // converter joins the two models.
    bool addConvertedInput(RowProviderInterface*& input, const DataModel& target);
    // The single input's model and SIZE.
    void Init(const Size& size);
    // A copy of MODEL and SIZE, whatever the inputs.
    void Init(const Size& size, const DataModel& model);
    // Throws "No valid inputs" when there is no input at INDEX.
    RowProviderInterface* getInput(int32_t index) const;

    int32_t getInputCount() const { return _count; }
    int32_t getInputCapacity() const { return _capacity; }

private:
    static constexpr int32_t kInputGrowth = 5;

    void growInputs();
    void append(RowProviderInterface* input);
    void requireModel() const;
    void requireNoModel() const;
    // The single input when its size is the filter's, else null.
    RowProviderInterface* sameSizeInput();

    RowProviderInterface* _inlineInputs[kInputGrowth];
    RowProviderInterface** _inputs;
    int32_t _capacity;
    int32_t _count;
    std::unique_ptr<DataModel> _dataModel;
    int32_t _width;
    int32_t _height;
};

// Bytes of a row buffer for PROVIDER's rows; throws std::bad_alloc for rows
// no buffer can hold.
int32_t rowBufferBytes(RowProviderInterface& provider);

}  // namespace Imra
