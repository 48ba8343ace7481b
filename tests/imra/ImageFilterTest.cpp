// The image filter base: its inputs, the filter protocol and its errors,
// what it passes to its input, and how it connects inputs of other models.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "imra/IMRAException.h"
#include "imra/ImageFilter.h"
#include "imra/ModelConverters.h"
#include "tests/imra/RowSource.h"

using namespace Imra;
using imratest::MemoryRows;

namespace {

// The least a filter adds: rows come from its first input.
class PassFilter : public ImageFilter {
public:
    // The minimal override just forwards to the first input, so with no input getInput(0) throws
    // the "No valid inputs" error (code 1) that ProtocolErrors expects.
    int32_t getNextRow(DataBuffer& row) override { return getInput(0)->getNextRow(row); }
    int32_t getRemainingRows() override { return getInput(0)->getRemainingRows(); }
};

// The rows are heap-allocated because addInput takes ownership. When DESTROYED is given, the tests
// expect the flag to be set once whatever owns the rows has been deleted.
RowProviderInterface* grayRows(int32_t width, int32_t height, bool* destroyed = nullptr) {
    auto* rows = new MemoryRows(RgbGrayModel(), width, height);
    rows->destroyed = destroyed;
    return rows;
}

// Errors are thrown as pointers, so the handler adopts each one into a unique_ptr before checking
// it. An exception of any other type is not caught here and fails the test from outside.
void expectFilterError(const std::function<void()>& call, int32_t code, const char* message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (ImageFilterException* e) {
        std::unique_ptr<IMRAException> owned(e);
        EXPECT_EQ(e->getCode(), code);
        EXPECT_EQ(textOf(e->getMessage()), message);
    }
}

// The initial capacity is 5. Adding the sixth input grows it by five to 10, and the inputs keep
// their order.
TEST(ImageFilterTest, InputsGrowFiveAtATimeAndAreOwned) {
    bool destroyed[6] = {};
    RowProviderInterface* inputs[6];
    {
        PassFilter filter;
        EXPECT_EQ(filter.getInputCapacity(), 5);
        for (int i = 0; i < 6; ++i) {
            inputs[i] = grayRows(4, 1, &destroyed[i]);
            EXPECT_TRUE(filter.addInput(inputs[i]));
        }
        EXPECT_EQ(filter.getInputCount(), 6);
        EXPECT_EQ(filter.getInputCapacity(), 10);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(filter.getInput(i), inputs[i]);
        // addInput takes the pointer by reference because it may swap in a converter, so even the
        // null case needs a named variable. A null input is refused and not counted.
        RowProviderInterface* none = nullptr;
        EXPECT_FALSE(filter.addInput(none));
        EXPECT_EQ(filter.getInputCount(), 6);
    }
    // All six inputs are deleted with the filter, including the one added after the growth.
    for (bool d : destroyed)
        EXPECT_TRUE(d);
}

// The error codes are 0 for calls made before Init, 1 for a missing or out-of-range input, 3 for
// more than one input at Init, and 4 for a second Init.
TEST(ImageFilterTest, ProtocolErrors) {
    struct Case {
        const char* name;
        int inputs;
        bool initialised;
        std::function<void(PassFilter&)> call;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"size before Init", 1, false, [](PassFilter& f) { f.getSize(); }, 0, "Init has not been called"},
        {"model before Init", 1, false, [](PassFilter& f) { f.getDataModel(); }, 0, "Init has not been called"},
        {"row bytes before Init", 1, false, [](PassFilter& f) { f.getBytesPerRow(); }, 0,
         "Init has not been called"},
        {"Init without input", 0, false, [](PassFilter& f) { f.Init(Size(1, 1)); }, 1, "No valid inputs"},
        {"input of none", 0, false, [](PassFilter& f) { f.getInput(0); }, 1, "No valid inputs"},
        {"input past the count", 1, false, [](PassFilter& f) { f.getInput(1); }, 1, "No valid inputs"},
        {"Init with two inputs", 2, false, [](PassFilter& f) { f.Init(Size(1, 1)); }, 3,
         "Too many connected inputs"},
        {"Init twice", 1, true, [](PassFilter& f) { f.Init(Size(1, 1)); }, 4, "Init has already been called"},
        {"Init with a model twice", 0, true, [](PassFilter& f) { f.Init(Size(1, 1), RgbModel()); }, 4,
         "Init has already been called"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassFilter filter;
        for (int i = 0; i < c.inputs; ++i) {
            RowProviderInterface* input = grayRows(3, 2);
            filter.addInput(input);
        }
        // This Init passes a model, so it succeeds even in the case with no inputs; that case then
        // fails only on the second Init.
        if (c.initialised)
            filter.Init(Size(3, 2), RgbGrayModel());
        expectFilterError([&] { c.call(filter); }, c.code, c.message);
        // A refused call changes nothing.
        EXPECT_EQ(filter.getInputCount(), c.inputs);
    }
}

TEST(ImageFilterTest, InitTakesTheInputModelOrTheGivenOne) {
    PassFilter fromInput;
    RowProviderInterface* input = new MemoryRows(RgbModel(24), 7, 3);
    fromInput.addInput(input);
    // The size comes from the argument (9x4), not from the input (7x3). Only the model is taken
    // from the input.
    fromInput.Init(Size(9, 4));
    EXPECT_EQ(fromInput.getSize().width, 9);
    EXPECT_EQ(fromInput.getSize().height, 4);
    EXPECT_EQ(fromInput.getDataModel().getBitsUsed(), 24);
    // The filter holds its own copy of the model, not a reference to the input's.
    EXPECT_NE(&fromInput.getDataModel(), &input->getDataModel());

    PassFilter given;
    // Init with a model needs no input. The filter is sized and typed, but it is still not ready.
    given.Init(Size(2, 2), BitonalModel());
    EXPECT_EQ(given.getDataModel().getKind(), kBitonalKind);
    EXPECT_FALSE(given.isReady());  // no input
}

TEST(ImageFilterTest, RowBytes) {
    struct Case {
        std::shared_ptr<DataModel> model;
        int32_t width;
        int64_t bytes;
    };
    // Every expected figure is a multiple of eight bytes. For example, 65 one-bit pixels fill 9
    // bytes, yet the row is expected to take 16.
    const Case cases[] = {
        {std::make_shared<BitonalModel>(), 65, 16},
        {std::make_shared<RgbGrayModel>(), 13, 16},
        {std::make_shared<DataModel>(kSampleFloat, 4, 64), 3, 24},
        {std::make_shared<RgbModel>(), 2, 8},
    };
    for (const Case& c : cases) {
        PassFilter filter;
        // getBytesPerRow works from the size and model alone, so these filters need no input.
        filter.Init(Size(c.width, 1), *c.model);
        EXPECT_EQ(filter.getBytesPerRow(), c.bytes) << c.width;
    }
}

// Questions about the current row go to the input only when it has the
// filter's size.
TEST(ImageFilterTest, ColumnExtentAndAvailability) {
    struct Case {
        int32_t inputWidth;
        bool passed;
    };
    // At width 100 the input matches the filter, so its answers come through: first 5, count 95,
    // answer false, unavailable. At width 50 the filter answers for itself: the whole row of 100
    // from column 0, true, and available.
    for (const Case& c : {Case{100, true}, Case{50, false}}) {
        PassFilter filter;
        auto* rows = new MemoryRows(RgbGrayModel(), c.inputWidth, 10);
        rows->capability = true;
        rows->extentFirst = 5;
        rows->extentAnswer = false;
        rows->available = 0;
        RowProviderInterface* input = rows;
        filter.addInput(input);
        filter.Init(Size(100, 10));
        int32_t first = -1, count = -1;
        const bool answer = filter.getColumnExtent(first, count);
        EXPECT_EQ(first, c.passed ? 5 : 0);
        EXPECT_EQ(count, c.passed ? 95 : 100);
        EXPECT_EQ(answer, !c.passed);
        EXPECT_EQ(filter.queryCapability(), c.passed);
        EXPECT_EQ(filter.isAvailable(), c.passed ? 0 : 1);
        filter.notifyProvider();  // passed whatever the size
        EXPECT_EQ(rows->notifications, 1);
    }

    // With two inputs nothing is forwarded. The first input gets no notification, and the extent
    // is the whole width of 4.
    PassFilter two;
    auto* first = new MemoryRows(RgbGrayModel(), 4, 4);
    RowProviderInterface* a = first;
    RowProviderInterface* b = grayRows(4, 4);
    two.addInput(a);
    two.addInput(b);
    two.Init(Size(4, 4), RgbGrayModel());
    two.notifyProvider();
    EXPECT_EQ(first->notifications, 0);
    int32_t col = -1, count = -1;
    EXPECT_TRUE(two.getColumnExtent(col, count));
    EXPECT_EQ(count, 4);
}

TEST(ImageFilterTest, ReadyWhenEveryInputIs) {
    PassFilter filter;
    auto* rows = new MemoryRows(RgbGrayModel(), 4, 4);
    RowProviderInterface* input = rows;
    filter.addInput(input);
    EXPECT_FALSE(filter.isReady());  // not initialised
    filter.Init(Size(4, 4));
    EXPECT_TRUE(filter.isReady());
    // Readiness is read from the input on every call, not stored at Init.
    rows->ready = false;
    EXPECT_FALSE(filter.isReady());
}

TEST(ImageFilterTest, ConnectingInputsOfOtherModels) {
    // An RGB input of a gray filter arrives wrapped in the RGB-to-gray
    // converter, which owns it.
    bool destroyed = false;
    {
        PassFilter filter;
        auto* rgb = new MemoryRows(RgbModel(), 4, 2);
        rgb->destroyed = &destroyed;
        RowProviderInterface* input = rgb;
        // The pointer is replaced by an RgbToGray converter whose first input is the original RGB
        // rows. The filter owns the converter, and the converter owns the rows, so deleting the
        // filter destroys the rows.
        EXPECT_TRUE(filter.addConvertedInput(input, RgbGrayModel()));
        ASSERT_NE(input, rgb);
        EXPECT_NE(dynamic_cast<RgbToGray*>(input), nullptr);
        EXPECT_EQ(filter.getInput(0), input);
        EXPECT_EQ(static_cast<ImageFilter*>(input)->getInput(0), rgb);
    }
    EXPECT_TRUE(destroyed);

    // A generic input has no colour side: refused, not appended, still the
    // caller's.
    PassFilter gray;
    // The unique_ptr keeps ownership because a refused input is neither wrapped nor taken.
    std::unique_ptr<RowProviderInterface> generic(new MemoryRows(DataModel(kSampleUnsigned, 1, 8), 4, 2));
    RowProviderInterface* input = generic.get();
    EXPECT_FALSE(gray.addConvertedInput(input, RgbGrayModel()));
    EXPECT_EQ(input, generic.get());
    EXPECT_EQ(gray.getInputCount(), 0);

    // Two palettes no converter joins.
    std::unique_ptr<RowProviderInterface> palette(new MemoryRows(RgbPaletteModel(4), 4, 2));
    input = palette.get();
    // Refused because no converter links a palette of 4 with a palette of 8.
    EXPECT_FALSE(gray.addConvertedInput(input, RgbPaletteModel(8)));

    // Once initialised, addInput converts to the filter's own model; the
    // input's side is asked first.
    PassFilter bitonal;
    bitonal.Init(Size(4, 2), BitonalModel());
    input = new MemoryRows(RgbGrayModel(), 4, 2);
    EXPECT_TRUE(bitonal.addInput(input));
    // The gray input is wrapped in a ConvertGrayTo converter aimed at the bitonal model given to
    // Init.
    auto* converter = dynamic_cast<ConvertGrayTo*>(input);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->getOtherKind(), kBitonalKind);

    // The same model needs no converter.
    PassFilter same;
    // Matching models leave the pointer as it was, and the input is added directly.
    RowProviderInterface* grayInput = grayRows(4, 2);
    RowProviderInterface* before = grayInput;
    EXPECT_TRUE(same.addConvertedInput(grayInput, RgbGrayModel()));
    EXPECT_EQ(grayInput, before);
}

TEST(ImageFilterTest, PixelValuesTravelThroughTheChain) {
    RowProviderInterface* rgb = new MemoryRows(RgbModel(), 4, 2);
    auto* toGray = new RgbToGray(rgb);
    PassFilter last;
    RowProviderInterface* input = toGray;
    last.addInput(input);
    // Without a model, Init takes the converter's gray model.
    last.Init(Size(4, 2));
    PixelValue value(kRgbaValue, 0xFF0000FFu);  // red
    // The value is converted in place, and its own address is returned to show that a filter in
    // the chain handled it.
    EXPECT_EQ(last.convertPixelValue(value), &value);
    EXPECT_EQ(value.type, kGrayValue);
    EXPECT_EQ(value.byte0(), 76);  // 0.299 * 255 + 0.5

    // With no filter among its inputs the base does nothing.
    PassFilter alone;
    RowProviderInterface* rows = grayRows(2, 2);
    alone.addInput(rows);
    PixelValue untouched(kRgbaValue, 0x12);
    // Here nullptr means nothing converted, and both the value and its type are left as they were.
    EXPECT_EQ(alone.convertPixelValue(untouched), nullptr);
    EXPECT_EQ(untouched.value, 0x12u);
    EXPECT_EQ(untouched.type, kRgbaValue);
}

}  // namespace
