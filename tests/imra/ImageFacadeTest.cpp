// The image facade: the corner and containment rules, every exception the
// image code raises with its class, message and code, and the handles'
// copying, assignment and registration.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "imra/ImageContexts.h"
#include "imra/StaticImage.h"
#include "imra/TiledImage.h"

using namespace Imra;
using imratest::raised;
using imratest::rowsOf;

namespace {

class ImageFacadeTest : public imratest::SessionTest {};

// lastX and lastY are inclusive: 3 + 10 - 1 = 12 and 4 + 20 - 1 = 23.
TEST(ImageGeometryTest, CornerAndContainmentRules) {
    const RegionBounds corner(Offset(3, 4), Size(10, 20));
    EXPECT_EQ(corner.lastX, 12);
    EXPECT_EQ(corner.lastY, 23);
    const RegionBounds image(Offset(0, 0), Size(100, 50));
    struct Case {
        Offset at;
        Size size;
        bool inside;
    };
    // Each row is tried on both contains and regionInside, which must agree. The edge rows put the
    // last pixel at 99,49 (inside) or one step past it, as 99 + 2 - 1 = 100 in x.
    const Case cases[] = {
        {{0, 0}, {100, 50}, true},  {{99, 49}, {1, 1}, true},   {{1, 0}, {100, 50}, false},
        {{0, 1}, {100, 50}, false}, {{-1, 0}, {5, 5}, false},   {{99, 0}, {2, 1}, false},
        {{0, 49}, {1, 2}, false},   {{40, 20}, {10, 10}, true}, {{100, 0}, {1, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contains(image, RegionBounds(c.at, c.size)), c.inside) << c.at.x << "," << c.at.y;
        EXPECT_EQ(regionInside(Size(100, 50), c.at, c.size), c.inside) << c.at.x << "," << c.at.y;
    }
    // The image code also refuses empty and wrapping regions.
    EXPECT_FALSE(regionInside(Size(100, 50), Offset(5, 5), Size(0, 3)));
    EXPECT_FALSE(regionInside(Size(100, 50), Offset(5, 5), Size(-2, 3)));
    // 2147483647 + 2 overflows int32; this row expects such a region to be refused, not wrapped to
    // a small end.
    EXPECT_FALSE(regionInside(Size(100, 50), Offset(2147483647, 0), Size(2, 1)));
}

// Which class an exception is.
std::string classOf(IMRAException* e) {
    // Checked in this order, so if an exception matches more than one cast, the first name listed
    // is returned.
    if (dynamic_cast<ImageConstructionException*>(e) != nullptr)
        return "construction";
    if (dynamic_cast<ImageContextException*>(e) != nullptr)
        return "context";
    if (dynamic_cast<ImageException*>(e) != nullptr)
        return "image";
    return "other";
}

TEST_F(ImageFacadeTest, ExceptionTable) {
    const RgbModel rgb(32);
    const RgbGrayModel gray;
    const PixelValue colour(kRgbaValue);
    std::vector<uint8_t> pixels(64 * 64 * 4);
    StaticImage still;
    still.construct(pixels.data(), Size(64, 64), rgb);
    Image image(Size(64, 64), rgb, colour, 0);
    Image grayImage(Size(64, 64), gray, PixelValue(kGrayValue), 2);
    // The tiled-only calls below, such as getImageLock, go through this cast of the handle's rep.
    TiledImage& tiled = *static_cast<TiledImage*>(image.getRep());
    const imratest::Grid one(1, 1);
    // readOnly covers the 10 by 10 corner at the origin; the last case relies on x 10 lying one
    // past it.
    std::unique_ptr<ImageContext> readOnly(image.createContext(0, Size(10, 10), Offset(0, 0), 1));
    std::unique_ptr<ImageContext> writable(image.createContext(1, 1));
    uint8_t* data = nullptr;

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* kind;
        const char* message;
        int32_t code;
    };
    // Each case names the class, message and code it must raise. BitonalModel has pixel type 0,
    // which per TileRulesByPixelType accepts only codes 3 and 4, so tile code 0 is refused. A
    // width of 65 and an offset of 64 each lie one past the 64-pixel image.
    const Case cases[] = {
        {"tile size the model refuses", [&] { Image(Size(5, 5), BitonalModel(), PixelValue(kBitonalValue), 0); },
         "construction", "TiledImage::construct", 0},
        {"clear colour of another type", [&] { Image(Size(5, 5), rgb, PixelValue(kGrayValue), 5); },
         "construction", "TiledImage::construct", 1},
        {"width below 1", [&] { Image(Size(0, 5), rgb, colour, 5); }, "construction", "TiledImage::construct", 2},
        {"static height below 1", [&] { StaticImage().construct(pixels.data(), Size(5, 0), rgb); }, "construction",
         "TiledImage::construct", 2},
        {"copy of a static image", [&] { TiledImage().construct(still); }, "construction", "TiledImage::construct",
         3},
        {"source being destroyed",
         [&] {
             // The source is write-locked during construct, and the case expects code 4; the lock
             // is released on both paths so later cases and teardown are not blocked.
             tiled.getImageLock().lockWrite(kInfinite);
             try {
                 TiledImage().construct(tiled);
             } catch (...) {
                 tiled.getImageLock().unlockWrite();
                 throw;
             }
             tiled.getImageLock().unlockWrite();
         },
         "construction", "TiledImage::construct", 4},
        {"static without pixels", [&] { StaticImage().construct(nullptr, Size(5, 5), rgb); }, "construction",
         "TiledImage::construct", 7},
        {"context outside", [&] { delete image.createContext(1, Size(65, 1), Offset(0, 0), 1); }, "image",
         "Image::createContext: Region Out Of Bounds", 0},
        {"read outside", [&] { delete image.read(Size(1, 1), Offset(64, 0)); }, "image",
         "Image::read: Region Out Of Bounds", 0},
        {"tiled model of another pixel type", [&] { tiled.setDataModel(gray); }, "image", "TiledImage::setDataModel",
         1},
        {"static model of another pixel type", [&] { still.setDataModel(gray); }, "image",
         "StaticImage::setDataModel", 1},
        {"tiled paste without a converter", [&] { tiled.paste(rowsOf(one, *imratest::rawModel(1)).release(), {}, false); },
         "image", "TiledImage::paste", 1},
        {"static paste without a converter", [&] { still.paste(rowsOf(one, *imratest::rawModel(1)).release(), {}, false); },
         "image", "StaticImage::paste", 1},
        {"tiled blend without a converter", [&] { tiled.blend(rowsOf(one, *imratest::rawModel(1)).release(), {}, 5, false); },
         "image", "TiledImage::blend", 1},
        {"static blend without a converter", [&] { still.blend(rowsOf(one, *imratest::rawModel(1)).release(), {}, 5, false); },
         "image", "StaticImage::blend", 1},
        {"tiled blend into gray",
         [&] { grayImage.getRep()->blend(rowsOf(one, gray).release(), {}, 5, false); }, "image",
         "TiledImage:blend", 3},
        {"static reactors", [&] { still.addReactor(nullptr); }, "image", "StaticImage::addReactor", 2},
        {"static reactor removal", [&] { still.removeReactor(nullptr); }, "image", "StaticImage::removeReactor", 2},
        {"tiled clear colour of another type", [&] { tiled.setClearColor(PixelValue(kGrayValue)); }, "image",
         "TiledImage::setClearColor", 4},
        {"static clear colour of another type", [&] { still.setClearColor(PixelValue(kGrayValue)); }, "image",
         "StaticImage::setClearColor", 4},
        {"second tile", [&] {
             // The first lockTile must succeed; the second raises, and the catch releases the tile
             // before rethrowing so the context is left unlocked.
             writable->getRep()->lockTile(0, 0, data);
             try {
                 writable->getRep()->lockTile(0, 0, data);
             } catch (...) {
                 writable->getRep()->releaseTile();
                 throw;
             }
         },
         "context", "Tile Already Allocated", 0},
        {"read-only write", [&] { readOnly->getRep()->put8Bit(5, 5, 1); }, "context",
         "Attempted Write with a ReadOnly Context", 1},
        {"outside the context", [&] { readOnly->getRep()->get32Bit(10, 0); }, "context", "Out of bounds request", 2},
    };
    // Each raised pointer is owned and deleted here; a case that returns normally is reported by
    // name and the loop goes on.
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (IMRAException* e) {
            std::unique_ptr<IMRAException> owned(e);
            EXPECT_EQ(classOf(e), c.kind) << c.what;
            EXPECT_EQ(textOf(e->getMessage()), c.message) << c.what;
            EXPECT_EQ(e->getCode(), c.code) << c.what;
        }
    }
}

TEST_F(ImageFacadeTest, HandleCopies) {
    // An empty handle copies to an empty handle, and assigning it empties
    // the target.
    const Image empty(static_cast<ImageImp*>(nullptr));
    Image copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.getRep(), nullptr);
    Image filled(Size(100, 70), RgbModel(32), PixelValue(kRgbaValue, 0xFF0000FF), 0);
    {
        Image emptied(filled);
        // Copying a handle registers a second image with the session, and leaving the scope drops
        // it again.
        EXPECT_EQ(_session->getNumImages(), 2);
        emptied = empty;
        EXPECT_EQ(emptied.getRep(), nullptr);
        // An emptied handle has no image, so createContext returns null.
        EXPECT_EQ(emptied.createContext(1, 1), nullptr);
    }
    EXPECT_EQ(_session->getNumImages(), 1);

    // A copy shares every tile; the registry holds each image once.
    Image copy(filled);
    EXPECT_EQ(_session->getNumImages(), 2);
    auto& a = *static_cast<TiledImage*>(filled.getRep());
    auto& b = *static_cast<TiledImage*>(copy.getRep());
    EXPECT_EQ(a.getTileTable().tileAt(1, 1), b.getTileTable().tileAt(1, 1));
    // Copies share tiles but each has its own registry key, so the session counts two.
    EXPECT_NE(a.getRegistryKey(), b.getRegistryKey());
    EXPECT_EQ(b.getClearColor()->value, 0xFF0000FFu);

    // Assigning a handle to itself keeps an equivalent image on the same
    // pages.
    const PageNumber page = a.getTileTable().tileAt(0, 1)->page();
    Image& alias = filled;
    // Self-assignment through an alias must keep the tiles on their pages and still shared with
    // the copy, adding no registration.
    filled = alias;
    auto& again = *static_cast<TiledImage*>(filled.getRep());
    EXPECT_EQ(again.getTileTable().tileAt(0, 1)->page(), page);
    EXPECT_EQ(again.getTileTable().tileAt(0, 1), b.getTileTable().tileAt(0, 1));
    EXPECT_EQ(_session->getNumImages(), 2);
}

TEST_F(ImageFacadeTest, HandlesOfStaticImages) {
    std::vector<uint8_t> pixels(16 * 16);
    auto* still = new StaticImage();
    still->construct(pixels.data(), Size(16, 16), RgbGrayModel());
    // Adopting the StaticImage registers it; copying this handle then raises code 3 from the
    // constructor.
    Image adopted(still);
    EXPECT_EQ(_session->getNumImages(), 1);
    EXPECT_EQ(raised([&] { Image copy(adopted); }), std::make_pair(3, std::string("Image::Image")));
    // A failed assignment keeps the old image, registered again.
    Image target(Size(8, 8), RgbGrayModel(), PixelValue(kGrayValue, 9), 5);
    ImageImp* before = target.getRep();
    // After the failed assignment, target keeps its old rep, both images stay counted, and the far
    // corner still reads the clear value 9.
    EXPECT_EQ(raised([&] { target = adopted; }), std::make_pair(3, std::string("Image::operator=")));
    EXPECT_EQ(target.getRep(), before);
    EXPECT_EQ(_session->getNumImages(), 2);
    std::unique_ptr<RowProviderInterface> rows(target.read(Size(8, 8), Offset(0, 0)));
    EXPECT_EQ(imratest::gridOf(*rows).at(7, 7), 9u);
    // The static image's registry key names it.
    EXPECT_TRUE(still->isSameImage(*still));
    EXPECT_FALSE(still->isSameImage(*target.getRep()));
    // The test expects only the static image to match itself; the tiled image reports false even
    // against itself.
    EXPECT_FALSE(target.getRep()->isSameImage(*target.getRep()));
}

TEST_F(ImageFacadeTest, ContextHandles) {
    // 99,99 is the last pixel of the 100 by 100 image, and the value comes back with its RGBA
    // type.
    auto image = std::make_unique<Image>(Size(100, 100), RgbModel(32), PixelValue(kRgbaValue, 5), 0);
    ImageContext* context = image->createContext(1, 2);
    context->putPixel(99, 99, PixelValue(kRgbaValue, 0x11223344));
    PixelValue value;
    context->getPixel(value, 99, 99);
    EXPECT_EQ(value.value, 0x11223344u);
    EXPECT_EQ(value.type, kRgbaValue);
    delete context;
    // A context outliving its image: deleting it reports the image gone.
    ImageContext* orphan = image->createContext(0, Size(10, 10), Offset(5, 5), 1);
    image.reset();
    // close raises code 3 once the image is gone; the context is still deleted afterwards, and the
    // session ends with no images.
    EXPECT_EQ(raised([&] { orphan->close(); }),
              std::make_pair(3, std::string("Invalid implementation. The image has been deleted.")));
    delete orphan;
    EXPECT_EQ(_session->getNumImages(), 0);
}

}  // namespace
