/*
 * Publishes a part or an assembly as a 3D package. The constructor sets up the package publisher
 * with the user's password and an empty model. PublishModel runs SetUpModel, which opens the model
 * in the private folder with the model's length units and adds the default view, thumbnail and
 * bounding cube. The part or assembly writer then fills the root segment. FinishModel adds fixed
 * properties, closes the model and writes the package. Any failure ends in one host failure note
 * and one message, unless messageShown is already set.
 */
#include "addin/Publishers/RVX3DPublisher.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "addin/AddinModule.h"
#include "addin/PublishCommand.h"
#include "addin/Publishers/ModelFileInfo.h"
#include "addin/Publishers/ModelUnits.h"
#include "addin/Publishers/PartAssemblyWriters.h"
#include "addin/ResourceIds.h"
#include "platform/text/WideText.h"
#include "rvx/publisher/Publishable.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXFile.h"
#include "rvxcore/RVXFileInputStream.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "rvxcore/win32/RVXTempName.h"

using RVXCore::RVXString;
using namespace RVXToolkit;

namespace {

constexpr double kDefaultChord = 0.1, kDefaultAngle = 0.5;

// Tolerance sets by quality: for a solid without volume or area, and the
// share of A / 75000 a computed chord takes with its floor.
struct ToleranceRow {
    double emptyChord;
    double share;
    double floor;
};
// Indexed by the quality option 0 to 2; any other quality leaves the tolerances as they were.
constexpr ToleranceRow kTolerances[] = {{0.2, 0.1, 0.001}, {0.35, 0.2, 0.005}, {0.5, 0.3, 0.009}};

// A length unit other than mm, cm, m, in and ft opens the model in
// centimetres.
constexpr int kOtherUnitsIndex = 1;

// The thumbnail: a 1 x 1 inch snapshot at 100 dots per inch.
constexpr double kThumbnailInches = 1.0, kThumbnailExtent = 100.0;
constexpr int kThumbnailDotsPerInch = 100;
constexpr int kThumbnailKind = 2, kThumbnailDepth = 24;

struct FixedProperty {
    const char16_t* name;
    const char16_t* value;
    const char16_t* category;
};
constexpr FixedProperty kFixedProperties[] = {
    {u"Cutting Plane", u"Hide", u"View Modifier"},
    {u"Origin", u"RVXToolkit Sample Applications", u"General"},
    {u"Project", u"Varenti", u"General"},
};

std::u16string Describe(const std::exception& e) { return vexplatform::toUtf16(e.what()); }

}  // namespace

RVX3DPublisher::RVX3DPublisher(ProMdl model, const std::u16string& outputPath, PublishOptions* options)
    : DocumentPublisher(model, outputPath, options), options3d(options) {
    // Without options the package gets an empty password.
    const RVXString password = options ? RVXString(options->password.c_str()) : RVXString();
    packagePublisher = std::make_unique<RVXPackagePublisher>(
        RVXCore::RVXFile(RVXString(outputPath.c_str())), password, RVXString(u"Norvalen Inc."),
        RVXString(u"PTC Pro/Engineer wildfire"), RVXString(u"2.0"), RVXString(u"Norvalen Inc."), RVXString(u"1.0"));
    TellHostWhenPlaced(packagePublisher->packageWriter());
    model3d = std::make_unique<RVXModel>(RVXString(), RVXString(), RVXString());
}

RVX3DPublisher::~RVX3DPublisher() {
    packagePublisher.reset();
    model3d.reset();
}

int RVX3DPublisher::GetTessellationTolerances(double& chord, double& angle) {
    chord = chordTolerance;
    angle = angleControl;
    return 0;
}

int RVX3DPublisher::GetUnitsIndex() {
    const int index = CModelUnits(model).GetLengthUnitIndex();
    // An index outside the known length units falls back to the centimetres index.
    return index >= 0 && index < CModelUnits::kLengthUnits ? index : kOtherUnitsIndex;
}

int RVX3DPublisher::SetUpModel() {
    {
        // The model's stream file lives in the private folder, so that a
        // publish killed outright leaves it where the next publish sweeps.
        const RVXCore::RVXTempFolderScope inPrivateFolder(vexplatform::toUtf8(TemporaryFolder()));
        model3d->open(0, GetUnitsIndex(), nullptr, true, true, true);
    }
    CreateDefaultView();
    AddThumbnailImage();
    // This uses the box that CreateDefaultView has just filled, so the view must come first.
    model3d->setBoundingCube(boundingBox[0], boundingBox[1], boundingBox[2], boundingBox[3], boundingBox[4],
                             boundingBox[5]);
    return 0;
}

void RVX3DPublisher::ComputeTolerances(int quality, double volume, double area, double& chord, double& angle) {
    // An out-of-range quality or non-finite inputs return without touching chord or angle.
    if (quality < 0 || quality >= static_cast<int>(std::size(kTolerances))) return;
    // Values a broken solid reports would make both tolerances NaN.
    if (!std::isfinite(volume) || !std::isfinite(area)) return;
    const ToleranceRow& row = kTolerances[quality];
    if (volume < 1e-6 && area < 1e-6) {
        chord = row.emptyChord;
        angle = 0.5;
        return;
    }
    // t = area / 75000. E.g. area 150000 at quality 0 gives t = 2, chord 0.2 and angle 0.5. Area
    // 75000 gives t = 1 and angle 0, which is replaced by 0.001. Area 7.5 gives chord 0.00001,
    // below 0.0001, which becomes the floor 0.001, and a negative angle, which becomes 0.001.
    const double t = area * 1.3333333333333333e-05;
    chord = t * row.share;
    if (chord < 0.0001) chord = row.floor;
    angle = 1.0 - 1.0 / t;
    if (!(angle >= 1e-6)) angle = 0.001;
}

double RVX3DPublisher::ViewScaleFactor(const ProMatrix matrix) {
    // This is the x scale of the window matrix. When it is zero or non-finite, the length of the
    // first row is used, and 1 if that fails too. E.g. matrix[0][0] = 0.5 gives a factor of 2.
    double scale = matrix[0][0];
    if (scale == 0.0 || !std::isfinite(scale)) {
        scale = std::sqrt(matrix[0][0] * matrix[0][0] + matrix[0][1] * matrix[0][1] + matrix[0][2] * matrix[0][2]);
        if (scale == 0.0 || !std::isfinite(scale)) scale = 1.0;
    }
    return 1.0 / scale;
}

int RVX3DPublisher::CreateDefaultView() {
    Y3DCamera camera;
    camera.setProjection(0);
    ProMatrix window = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Pro3dPnt outline[2] = {{0, 0, 0}, {0, 0, 0}};
    // If the host calls fail, the identity matrix and the zero outline stay, giving a zero-size
    // field.
    ProWindowCurrentMatrixGet(window);
    ProSolidOutlineGet(model, outline);

    double extents[3];
    for (int axis = 0; axis < 3; ++axis) {
        extents[axis] = std::fabs(outline[1][axis] - outline[0][axis]);
        boundingBox[axis] = static_cast<float>(std::min(outline[0][axis], outline[1][axis]));
        boundingBox[axis + 3] = static_cast<float>(std::max(outline[0][axis], outline[1][axis]));
    }
    const double s = ViewScaleFactor(window);
    // Sorting puts the largest extent last: 10 x 40 x 20 gives a field of 40 * s by 20 * s.
    std::sort(extents, extents + 3);
    camera.setField(static_cast<float>(extents[2] * s), static_cast<float>(extents[1] * s));

    ProMassProperty mass{};
    // Without mass properties the tolerances keep their previous values.
    if (ProSolidMassPropertyGet(model, nullptr, &mass) == vexhost::kHostOk)
        ComputeTolerances(options3d ? options3d->quality : 0, mass.volume, mass.surface_area, chordTolerance,
                          angleControl);

    camera.setUpVector(1.0f, 1.0f, 1.0f);
    camera.setPosition(10.0f, 15.0f, 20.0f);
    camera.setTarget(1.0f, 1.0f, 0.0f);
    model3d->createView("default", camera);
    return 0;
}

std::u16string RVX3DPublisher::ThumbnailFileName(const std::u16string& outputPath) {
    // Keeps what follows the prefix that LastComponentCut returns, and replaces a trailing .rvx in
    // any case: Part.RVX becomes Part.bmp, and Part.pkg becomes Part.pkg.bmp.
    std::u16string name = outputPath.substr(LastComponentCut(outputPath).size());
    if (EndsWithIgnoringCase(name, u".rvx")) name.resize(name.size() - 4);
    return name + u".bmp";
}

// The host writes the thumbnail into this publish's private folder, where
// its name can belong to no one else: the host creates it exclusively, and
// the folder goes with the publisher. A file of the user's beside the
// package is never written or deleted.
int RVX3DPublisher::WriteThumbnailFile(std::u16string& path, double& width, double& height) {
    ProWindowId window = 0;
    ProMdlWindowGet(model, &window);
    path = TemporaryFolder() + ThumbnailFileName(outputPath);
    // The extents are set whether or not the write succeeds.
    width = height = kThumbnailExtent;
    return ProRasterFileWrite(window, vexhost::kRasterDepth24, kThumbnailInches, kThumbnailInches,
                              kThumbnailDotsPerInch, vexhost::kRasterJpeg, path.c_str());
}

int RVX3DPublisher::AddThumbnailImage() {
    try {
        std::u16string path;
        double width = 0, height = 0;
        // A failed raster write, or any exception below, just leaves the package without a
        // thumbnail; the function returns 0 either way.
        if (WriteThumbnailFile(path, width, height) != vexhost::kHostOk) return 0;
        auto descriptor = std::make_unique<RVXCore::RVXStreamFileDescriptor>(RVXCore::RVXFile(RVXString(path.c_str())),
                                                                            RVXString(u"rb"));
        descriptor->open();
        auto stream = std::make_unique<RVXCore::RVXFileInputStream>();
        stream->attach(descriptor.release(), true);
        auto image = std::make_unique<RVXImage>(RVXString(u"image/jpeg"), kThumbnailKind, kThumbnailDepth, width,
                                                height, nullptr);
        image->attachInputStream(stream.release(), true);
        model3d->addResource(image.release());
    } catch (...) {
        // The package simply has no thumbnail.
    }
    return 0;
}

void RVX3DPublisher::CloseModel() { model3d->close(); }

int RVX3DPublisher::FinishModel() {
    try {
        // A failure to add properties is ignored, so the model is still closed.
        for (const FixedProperty& p : kFixedProperties)
            model3d->addProperty(new RVXProperty(p.name, p.value, p.category, RVXString(), RVXString()), true);
    } catch (...) {
    }
    try {
        CloseModel();
    } catch (const RVXCore::RVXException& e) {
        // The package below cannot be written without the stream; it says so.
        failureReason = e.message;
    } catch (...) {
    }
    try {
        model3d->acceptPublisher(*packagePublisher);
        packagePublisher->writeOutput();
    } catch (const RVXCore::RVXException& e) {
        // A reason left by the close wins over the write's, since the close came first.
        if (failureReason.empty()) failureReason = e.message;
        return 1;
    } catch (const std::exception& e) {
        if (failureReason.empty()) failureReason = Describe(e);
        return 1;
    } catch (...) {
        return 1;
    }
    // A successful write clears any reason that the close left.
    failureReason.clear();
    return 0;
}

int RVX3DPublisher::PublishModel(const RVXString* rootName, const std::function<int(RVXSegment&)>& write) {
    ADDIN_MANAGE_STATE();
    failureReason.clear();
    // Checked at the end: the failure note and message go out only while this is still false.
    messageShown = false;
    try {
        SetUpModel();
        ShowProgress();
        RVXSegment root = model3d->openSegment();
        root.open(rootName, false);
        const int written = write(root);
        root.close();
        // A nonzero writer result or a failed finish falls through to the failure message with
        // whatever reason was recorded, possibly none.
        if (written == 0) {
            const int finished = FinishModel();
            CloseProgress();
            if (finished == 0) {
                SetSucceeded(true);
                return 0;
            }
        }
    } catch (const RVXCore::RVXException& e) {
        failureReason = e.message;
    } catch (const std::exception& e) {
        failureReason = Describe(e);
    } catch (...) {
        failureReason = u"Unexpected failure";
    }
    if (!messageShown) {
        if (!failureReason.empty()) VexPublishFailureNote(0, u"", failureReason.c_str());
        ShowPublishMessage(IDS_PUBLISH_3D_FAILED, nullptr);
    }
    return 1;
}

int PartDocumentPublisher::PublishDoc() {
    // A part's root segment is opened without a name; an assembly's is named by its versioned file
    // name.
    return PublishModel(nullptr, [this](RVXSegment& root) { return RVXxPartWriter(this, &root).Write(); });
}

int AssemblyDocumentPublisher::PublishDoc() {
    const RVXString name(CModelFileInfo(model).GetVersionedFileName().c_str());
    return PublishModel(&name, [this](RVXSegment& root) { return RVXxAssemblyWriter(this, &root).Write(); });
}

std::unique_ptr<DocumentPublisher> MakePartPublisher(ProMdl model, const std::u16string& outputPath,
                                                     PublishOptions* options) {
    return std::make_unique<PartDocumentPublisher>(model, outputPath, options);
}

std::unique_ptr<DocumentPublisher> MakeAssemblyPublisher(ProMdl model, const std::u16string& outputPath,
                                                         PublishOptions* options) {
    return std::make_unique<AssemblyDocumentPublisher>(model, outputPath, options);
}
