// Rotations, shears, box alignment and placement geometry built from the
// input with bounded sizes: every row of every provider is pulled, and the
// output sizes must be what the providers promised.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/ImageFilter.h"
#include "imra/Matrix3.h"
#include "imra/Image.h"
#include "imra/NearestNeighborRotate.h"
#include "imra/PlacedImageRenderer.h"
#include "imra/PixelType.h"
#include "imra/Rotate.h"
#include "imra/Shear.h"
#include "fuzz/imra/FuzzSession.h"

namespace {

using namespace Imra;

// number(): a 16-bit value v maps to (v - 32768) * range / 32768, so v 0 gives -range and v 32768
// gives 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t byte() { return at < size ? data[at++] : 0; }
    // A value in [-range, range] in steps of range / 32768.
    double number(double range) { return (int32_t(byte() | byte() << 8) - 32768) * range / 32768.0; }
};

// Rows of a small image whose pixels come from the input.
class Rows : public RowProviderInterface {
public:
    // The pixels are bytesPerRow(width) * height input bytes, and the model is cloned, so the rows
    // keep their own copy after the caller's model is freed.
    Rows(const DataModel& model, int32_t width, int32_t height, Reader& in)
        : _model(model.clone()), _width(width), _height(height) {
        _bytes = bytesPerRow(width, model.getPixelType());
        _pixels.resize(size_t(_bytes) * height);
        for (uint8_t& b : _pixels)
            b = uint8_t(in.byte());
    }
    int32_t getNextRow(DataBuffer& row) override {
        // Past the last row the buffer is left untouched, but _next still grows; the returned
        // value is the number of rows handed out.
        if (_next < _height)
            std::memcpy(row.getData(), &_pixels[size_t(_next) * _bytes], size_t(_bytes));
        return ++_next;
    }
    int32_t getRemainingRows() override { return _height - _next; }
    Size getSize() override { return Size(_width, _height); }
    const DataModel& getDataModel() override { return *_model; }
    bool queryCapability() override { return false; }
    // The column extent is always the whole width.
    bool getColumnExtent(int32_t& first, int32_t& count) override {
        first = 0;
        count = _width;
        return true;
    }
    void notifyProvider() override {}
    int32_t isAvailable() override { return 1; }
    int64_t getBytesPerRow() override { return _bytes; }
    bool isReady() override { return true; }

private:
    std::unique_ptr<DataModel> _model;
    int32_t _width, _height;
    int64_t _bytes;
    std::vector<uint8_t> _pixels;
    int32_t _next = 0;
};

void pullAll(RowProviderInterface& p) {
    const Size size = p.getSize();
    // The size must be non-negative and at most 2^24 (16,777,216) pixels; then exactly height rows
    // are pulled through one buffer sized by rowBufferBytes.
    if (size.width < 0 || size.height < 0 || int64_t{size.width} * size.height > (int64_t{1} << 24))
        std::abort();
    DataBuffer row(rowBufferBytes(p));
    for (int32_t y = 0; y < size.height; ++y)
        p.getNextRow(row);
}

std::unique_ptr<DataModel> modelOf(uint32_t choice) {
    switch (choice % 5) {
    case 0:
        return std::make_unique<RgbGrayModel>();
    case 1:
        return std::make_unique<RgbModel>(32);
    case 2:
        return std::make_unique<BitonalModel>();
    case 3:
        return std::make_unique<RgbPaletteModel>(16);
    default:
        return std::make_unique<DataModel>(kGenericKind, kSampleUnsigned, kPixel16Bit);
    }
}

PixelValue backgroundFor(const DataModel& model) {
    // The background has value 0x11, of the type at the model's kind index in kTypes.
    static constexpr int32_t kTypes[] = {kRaw16BitValue, kRgbaValue, kPaletteValue, kGrayValue, kBitonalValue};
    return PixelValue(kTypes[model.getKind()], 0x11);
}

// The rows handed to a filter under construction; a refusal with code 1
// ("No valid inputs") leaves them with us.
RowProviderInterface* pending = nullptr;

void run(Reader& in) {
    const std::unique_ptr<DataModel> model = modelOf(in.byte());
    // Width and height are 1..48; what is 0..7, and 4 takes the default case.
    const int32_t width = int32_t(in.byte() % 48) + 1;
    const int32_t height = int32_t(in.byte() % 48) + 1;
    const uint32_t what = in.byte() % 8;
    const PixelValue background = backgroundFor(*model);
    auto* rows = new Rows(*model, width, height, in);
    // owned holds the rows until just before each filter is built; from then on, the rows are left
    // to the filter, or to pending if construction is refused with kFilterNoValidInputs.
    std::unique_ptr<RowProviderInterface> owned(rows);
    pending = rows;
    switch (what) {
    case 0: {  // a rotation within the renderer's half quarter turn, or beyond
        // The angle is in [-π/4, π/4] or in [-3, 3] radians, depending on one byte.
        const double angle = in.number(in.byte() % 2 ? M_PI / 4 : 3.0);
        owned.release();
        Rotate turn(rows, &angle, background, in.byte() % 2 != 0);
        pullAll(turn);
        // A point inside the source is mapped; the result is not checked.
        int32_t p[2] = {int32_t(in.byte() % width), int32_t(in.byte() % height)}, q[2];
        turn.mapPoint(p, q);
        break;
    }
    case 1:
    case 2: {
        // The shear factor is within ±1 or ±8.
        const double s = in.number(in.byte() % 2 ? 1.0 : 8.0);
        owned.release();
        std::unique_ptr<ImageFilter> shear(what == 1 ? createXShear(rows, &s, background, in.byte() % 2 != 0, false)
                                                     : createYShear(rows, &s, background, in.byte() % 2 != 0));
        if (!shear) {
            // With no shear built, owned takes the rows back, so they are freed when the case
            // ends.
            owned.reset(rows);
            break;
        }
        // Up to 3 rows are skipped, and only the rows from skip to the promised height are pulled.
        const int32_t skip = int32_t(in.byte() % 4);
        dynamic_cast<ShearInterface&>(*shear).skipRows(skip);
        DataBuffer row(rowBufferBytes(*shear));
        for (int32_t y = skip; y < shear->getSize().height; ++y)
            shear->getNextRow(row);
        break;
    }
    case 3: {
        // Offsets are -128..127 and box sides are 1..64.
        const int32_t offset[2] = {int32_t(in.byte()) - 128, int32_t(in.byte()) - 128};
        const int32_t box[2] = {int32_t(in.byte() % 64) + 1, int32_t(in.byte() % 64) + 1};
        owned.release();
        AlignToBox aligned(rows, offset, box, background);
        pullAll(aligned);
        break;
    }
    case 5: {  // nearest-neighbour placement: a turn, a scale and a shift
        imrafuzz::ensureSession("imra-placement");
        Matrix3 turn, scale, placement;
        // The turn is about the image centre: width 10 and height 7 give (5, 3.5).
        turn.setRotationAbout(in.number(M_PI), Position2d(width / 2.0, height / 2.0));
        // m[0] and m[4] take 0.25 to 4.0 in quarter steps, m[2] and m[5] take up to ±100, and the
        // scale is applied with the turn through setProduct(scale, turn).
        scale.m[0] = 0.25 + (in.byte() % 16) / 4.0;
        scale.m[4] = 0.25 + (in.byte() % 16) / 4.0;
        scale.m[2] = in.number(100);
        scale.m[5] = in.number(100);
        placement.setProduct(scale, turn);
        owned.release();
        NearestNeighborRotate nn(rows, placement, background);
        pullAll(nn);
        int32_t p[2] = {int32_t(in.byte() % width), int32_t(in.byte() % height)}, q[2];
        nn.mapPoint(p, q);
        break;
    }
    case 6: {
        imrafuzz::ensureSession("imra-placement");
        const double angle = in.number(M_PI / 4);
        // The orientation is 0..7, with the angle within ±π/4.
        const int32_t orientation = int32_t(in.byte() % 8);
        owned.release();
        OrientedRotate turned(rows, orientation, &angle, background, in.byte() % 2 != 0);
        pullAll(turned);
        break;
    }
    case 7: {  // the placement renderer over an image of the rows
        imrafuzz::ensureSession("imra-placement");
        owned.release();
        Image image(rows, 5);
        // Destination sides are 1..64; the kind (0..7) and two flags come from the input.
        const Size destination(int32_t(in.byte() % 64) + 1, int32_t(in.byte() % 64) + 1);
        PlacedImageRenderer renderer(&image, destination);
        const Position2d origin(in.number(80), in.number(80));
        const Vector2d u(in.number(200), in.number(200)), v(in.number(200), in.number(200));
        renderer.setPlacement(origin, u, v);
        const int32_t kind = int32_t(in.byte() % 8);
        std::unique_ptr<RowProviderInterface> placed(
            renderer.createRowProvider(kind, in.byte() % 2 != 0, in.byte() % 2 != 0));
        // A null provider is accepted, but a provider that is returned must have exactly the
        // destination's size.
        if (placed) {
            const Size size = placed->getSize();
            if (size.width != destination.width || size.height != destination.height)
                std::abort();
            pullAll(*placed);
        }
        break;
    }
    default: {
        // The first two rect fields are -64..191 and the last two are 0..255; 1..8 points follow,
        // each coordinate within ±1000.
        IntRect rect{int32_t(in.byte()) - 64, int32_t(in.byte()) - 64, int32_t(in.byte()), int32_t(in.byte())};
        double points[8][2];
        const int count = int(in.byte() % 8) + 1;
        for (int i = 0; i < count; ++i) {
            points[i][0] = in.number(1e3);
            points[i][1] = in.number(1e3);
        }
        IntRect out;
        clipPolygon(rect, count, points, out);
        int code;
        double angle;
        decomposeAxes(Vector2d(in.number(100), in.number(100)), Vector2d(in.number(100), in.number(100)), code,
                      angle);
        // decomposeAxes must report a code from 0 to 7.
        if (code < 0 || code > 7)
            std::abort();
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    try {
        // Exceptions arrive as pointers and are deleted here; pending is cleared after every run,
        // so a later refusal never deletes rows from an earlier input.
        run(in);
    } catch (IMRAException* e) {
        // Construction refusals are answers, not faults.
        if (e->getCode() == kFilterNoValidInputs)
            delete pending;
        delete e;
    }
    pending = nullptr;
    return 0;
}
