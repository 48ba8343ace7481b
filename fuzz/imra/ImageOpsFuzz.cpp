// Runs image operations decoded from the input over one image of a model,
// size and tile size chosen by it: reads, pastes, oriented pastes, column
// pastes, blends and context accesses, at regions inside and outside the
// image, with and without transparency, on the image and on copies that
// share its tiles. A request outside the image must raise code 0 "...:
// Region Out Of Bounds"; one inside may only be refused for its model.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "imra/DataModel.h"
#include "imra/DeadmanImageRowProvider.h"
#include "imra/FileName.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "fuzz/imra/FuzzSession.h"
#include "imra/Image.h"
#include "imra/ImageContexts.h"
#include "imra/PixelType.h"
#include "imra/StringBuffer.h"
#include "imra/TiledImage.h"

namespace {

using namespace Imra;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
    int32_t coordinate() {
        // Mostly small, now and then far outside or negative.
        const uint8_t b = next();
        if (b == 255)
            return INT32_MAX - next();
        if (b == 254)
            return -static_cast<int32_t>(next());
        return b + (next() & 1) * 200;
    }
};

std::unique_ptr<DataModel> modelFor(Reader& in) {
    switch (in.next() % 8) {
    case 0:
        return std::make_unique<BitonalModel>();
    case 1: {
        auto gray = std::make_unique<RgbGrayModel>();
        gray->setAlpha(in.next(), 0);
        return gray;
    }
    case 2: {
        uint32_t entries[16];
        for (uint32_t i = 0; i < 16; ++i)
            entries[i] = (in.next() & 1 ? 0xFF000000u : 0u) | i * 0x111111u;
        return std::make_unique<RgbPaletteModel>(8, 16, entries);
    }
    case 3:
        return std::make_unique<RgbModel>(24);
    case 4:
        return std::make_unique<RgbModel>(32);
    default: {
        const int32_t types[] = {kPixel8Bit, kPixel16Bit, kPixel64Bit};
        const int32_t type = types[in.next() % 3];
        return std::make_unique<DataModel>(kSampleUnsigned, type, bitsPerPixel(type));
    }
    }
}

bool inside(const Size& image, const Offset& at, const Size& size) {
    return size.width > 0 && size.height > 0 && at.x >= 0 && at.y >= 0 &&
           int64_t{at.x} + size.width <= image.width && int64_t{at.y} + size.height <= image.height;
}

// Runs CALL; an exception must be code 0 "...Region Out Of Bounds" exactly
// when the region lies outside, and no other kind of failure when it lies
// inside may be one.
template <typename Call>
void expectBounds(bool within, Call call) {
    try {
        call();
    } catch (IMRAException* e) {
        const std::unique_ptr<IMRAException> owned(e);
        const std::string text = textOf(e->getMessage());
        const bool outOfBounds = e->getCode() == 0 && text.find("Region Out Of Bounds") != std::string::npos;
        if (outOfBounds == within) {
            std::fprintf(stderr, "%s region raised \"%s\" code %d\n", within ? "inside" : "outside", text.c_str(),
                         e->getCode());
            std::abort();
        }
        return;
    }
    if (!within) {
        std::fprintf(stderr, "outside region accepted\n");
        std::abort();
    }
}

void drain(RowProviderInterface& rows) {
    DataBuffer row(static_cast<int32_t>(rows.getBytesPerRow()));
    for (int32_t n = rows.getSize().height; n > 0; --n)
        rows.getNextRow(row);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imrafuzz::ensureSession("imra-image");
    Reader in{data, size};
    const std::unique_ptr<DataModel> model = modelFor(in);
    const Size imageSize(1 + in.next() % 160 + (in.next() & 1) * 400, 1 + in.next() % 140);
    const int32_t tileCode = in.next() % 7;
    std::unique_ptr<Image> image;
    try {
        image = std::make_unique<Image>(imageSize, *model, PixelValue(model->getPixelValueType(), in.next()), tileCode);
    } catch (IMRAException* e) {
        // A tile size the model does not take.
        delete e;
        return 0;
    }
    std::unique_ptr<Image> copy;
    for (int step = 0; step < 24 && in.more(); ++step) {
        Image& target = copy != nullptr && in.next() & 1 ? *copy : *image;
        auto& tiled = *static_cast<TiledImage*>(target.getRep());
        const uint8_t op = in.next() % 7;
        const Offset at(in.coordinate(), in.coordinate());
        const Size region(in.coordinate() % 300, in.coordinate() % 300);
        const int32_t orientation = in.next() % 8;
        // Sources have at least one row of one pixel.
        const Size sized(std::max(1, region.width), std::max(1, region.height));
        const Size sizedTurned = orientation < 4 ? Size(sized.height, sized.width) : sized;
        const bool transparent = in.next() & 1;
        // Sources are regions of a second image, of this or another model.
        const auto source = [&]() -> RowProviderInterface* {
            const std::unique_ptr<DataModel> sourceModel =
                in.next() & 1 ? modelFor(in) : std::unique_ptr<DataModel>(model->clone());
            auto rows = std::make_unique<Image>(sized, *sourceModel,
                                                PixelValue(sourceModel->getPixelValueType(), in.next()), 5);
            {
                std::unique_ptr<ImageContext> context(rows->createContext(1, 1));
                for (int i = in.next() % 4; i > 0; --i)
                    context->getRep()->putPixel(in.next() % sized.width, in.next() % sized.height,
                                                PixelValue(sourceModel->getPixelValueType(), in.next() * 0x01010101u));
            }
            // The provider owns the image it reads.
            return new DeadmanImageRowProvider(rows.release());
        };
        switch (op) {
        case 0:
            // SIZE is the image's region, whatever the orientation.
            expectBounds(inside(*target.getSize(), at, region), [&] {
                std::unique_ptr<RowProviderInterface> rows(target.read(region, at, orientation));
                drain(*rows);
            });
            break;
        case 1:
            expectBounds(inside(*target.getSize(), at, sized), [&] { tiled.paste(source(), at, transparent); });
            break;
        case 2:
            expectBounds(inside(*target.getSize(), at, sizedTurned),
                         [&] { tiled.pasteOriented(source(), at, orientation); });
            break;
        case 3:
            expectBounds(inside(*target.getSize(), at, Size(sized.height, sized.width)),
                         [&] { tiled.pasteColumns(source(), at); });
            break;
        case 4:
            // Only RGB images blend, and that is told before the region.
            if (model->getKind() != kRgbKind) {
                try {
                    tiled.blend(source(), at, in.next(), transparent);
                } catch (IMRAException* e) {
                    const std::unique_ptr<IMRAException> owned(e);
                    if (e->getCode() != 3)
                        std::abort();
                    break;
                }
                std::abort();
            }
            expectBounds(inside(*target.getSize(), at, sized),
                         [&] { tiled.blend(source(), at, in.next(), transparent); });
            break;
        case 5:
            expectBounds(inside(*target.getSize(), at, region), [&] {
                std::unique_ptr<ImageContext> context(target.createContext(transparent ? 1 : 0, region, at, 2));
                ImageContextRep& c = *context->getRep();
                c.setStrictBounds(in.next() & 1);
                for (int i = in.next() % 8; i > 0; --i) {
                    try {
                        const int32_t x = in.coordinate() - 5;
                        const int32_t y = in.coordinate() - 5;
                        if (in.next() & 1)
                            c.putPixel(x, y, PixelValue(model->getPixelValueType(), in.next()));
                        else
                            c.get8Bit(x, y);
                    } catch (IMRAException* e) {
                        // Out of bounds or read only: codes 1 and 2.
                        const std::unique_ptr<IMRAException> owned(e);
                        if (e->getCode() != 1 && e->getCode() != 2)
                            std::abort();
                    }
                }
            });
            break;
        default:
            copy = std::make_unique<Image>(*image);
            if (in.next() & 1)
                static_cast<TiledImage*>(copy->getRep())->clear();
            break;
        }
    }
    return 0;
}
