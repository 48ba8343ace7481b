/*
 * Writes a host solid's geometry into publisher segments: surfaces as tessellated shells with
 * colours and textures, edges as lines, circular arcs, elliptical arcs or NURBS curves, and datum
 * curves as runs of lines. WriteSolid gathers the solid's layers, features and geometry items
 * itself, while WriteFeatureItems writes items a caller gathered. Both write heuristics on the
 * writer's segment, then surfaces, edges and datum curves in that order. Each item gets its own
 * unnamed child segment, and an exception while writing one closes that child and moves on.
 * Texture files become JPEG resources of the publisher's model, remembered per writer in
 * texturePaths_ and named through the publisher's shared TextureNames table.
 */
#include "addin/Publishers/ModelGeometryWriter.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "addin/Publishers/HostDataExtraction.h"
#include "addin/Publishers/JpegStructure.h"
#include "addin/Publishers/ModelUnits.h"
#include "addin/Publishers/PublishProEData.h"
#include "addin/Publishers/TextureConversion.h"
#include "platform/text/WideText.h"
#include "rvx/publisher/Publishable.h"
#include "rvx/publisher/model/Model.h"
#include "rvx/publisher/model/Segment.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXFileInputStream.h"
#include "rvxcore/RVXStreamFileDescriptor.h"

using namespace vexhost;
using RVXToolkit::RVXSegment;

namespace {

// Chord and angle tolerances for surface tessellation when there is no publisher; a publisher's
// GetTessellationTolerances may replace them.
constexpr double kDefaultChord = 0.1;
constexpr double kDefaultAngle = 0.5;
// Tolerance given to the host when datum curves are tessellated into points.
constexpr double kCurveTolerance = 0.1;

// Geometry masks of colour records, and colour channels.
constexpr uint32_t kFaces = 1;
constexpr uint32_t kLines = 4;
constexpr int kDiffuse = 0, kMirror = 2, kTransmission = 3, kEmission = 4;
constexpr uint16_t kAllChannels = 15;    // diffuse, specular, mirror, transmission
constexpr uint16_t kNamedDiffuse = 9;    // diffuse (named), transmission
constexpr float kDefaultDiffuse[3] = {0.70272f, 0.7592f, 0.8f};
constexpr float kDefaultMirror[3] = {0.8784f, 0.949f, 1.0f};

// Heuristics and visibility of the published segments.
constexpr uint32_t kHeuristicsMask = 2;
constexpr int32_t kHeuristicsValue = -3;
constexpr uint32_t kVisibilityMask = 1;
constexpr int32_t kVisibilityValue = -2;

constexpr float kLineWeight = 1.0f;
constexpr uint8_t kLineWeightUnits = 3;

constexpr int kModelWhole = -1;  // appearance query identifier of the whole model
// TextureImageName keeps only the last this many letters and digits of a path.
constexpr size_t kImageNameLetters = 240;
constexpr double kTwoPi = 6.283185307179586;
// One over two pi: multiplying radians by it gives fractions of a full turn, so pi becomes 0.5.
constexpr double kTurnsPerRadian = 0.15915494309189535;
// Angles and turn fractions smaller than this in size are treated as zero.
constexpr double kTiny = 1e-6;

// Texture file kinds by extension.
struct TextureExtension {
    const char* extension;
    int kind;
};
// Kind 1 is always refused, kind 2 is read as JPEG as it stands, and kinds from
// kFirstConvertedKind up pass through ConvertTextureToJpeg first; ExtensionRefusal lists the
// extensions of kind 2 and above.
constexpr TextureExtension kTextureExtensions[] = {
    {"tx3", 1}, {"jpg", 2}, {"jpeg", 2}, {"png", 3}, {"bmp", 4}, {"gif", 5}, {"tga", 6}, {"tif", 7}, {"tiff", 7},
};
constexpr int kJpegKind = 2;
constexpr int kFirstConvertedKind = 3;

// Indexed by role minus one, in the order texture, bump, decal that WriteAppearance and
// TextureName use.
constexpr const char* kRoleSuffixes[] = {" texture", " bump", " decal"};

// Why a texture of PATH's extension is not published.
std::string ExtensionRefusal(const std::string& path) {
    std::string published;
    // Builds "jpg, jpeg, png, bmp, gif, tga, tif, tiff" from the table, so the message follows any
    // change to it.
    for (const TextureExtension& e : kTextureExtensions)
        if (e.kind >= kJpegKind) published += std::string(published.empty() ? "" : ", ") + e.extension;
    // Searching for '/' as well keeps a dot in a directory from counting: "/maps.v2/wood" finds
    // the '/' and reports no extension, while "/maps/wood.tx3" reports "the extension .tx3".
    const size_t dot = path.find_last_of("./");
    const std::string extension =
        dot == std::string::npos || path[dot] != '.' ? "no extension" : "the extension " + path.substr(dot);
    return "textures with " + extension + " are not published (only " + published + ")";
}

// Where the appearance of the model as a whole comes from.
enum AppearanceSource { kPartModel, kTopForComponent, kTopModel };
struct AppearanceQuery {
    AppearanceSource source;
    int code;  // the situation code when this query succeeds
};
struct AppearanceSituation {
    int mode;
    bool withPath;
    AppearanceQuery queries[3];
    int queryCount;
    int failed;  // the code when every query fails
};
// Rows are matched on mode_ and on whether a usable component path exists, and the first matching
// row decides. Its queries run in order; the first one the host answers gives its code, else the
// row's failed code. A mode with no row gives 0. For mode 2 with a path, the top model is asked
// for the component, then the part model, then the top model as a whole, and 10 comes back when
// all three fail.
constexpr AppearanceSituation kSituations[] = {
    {0, false, {{kPartModel, 1}}, 1, 9},
    {0, true, {{kPartModel, 1}}, 1, 9},
    {1, false, {{kPartModel, 2}}, 1, 0},
    {1, true, {{kPartModel, 2}}, 1, 0},
    {2, true, {{kTopForComponent, 3}, {kPartModel, 5}, {kTopModel, 4}}, 3, 10},
    {2, false, {{kPartModel, 6}}, 1, 11},
    {3, true, {{kTopForComponent, 7}, {kTopModel, 8}}, 2, 0},
};

void Submit(BBaseOpcodeHandler& handler, const char* function) { RVXToolkit::RVXSubmitHandler(handler, 0, function); }

void SetRgb(float* out, const float* rgb) { std::copy(rgb, rgb + 3, out); }
// Scales the base colour by FACTOR: red 0.8 with a diffuse factor of 0.5 gives 0.4.
void SetScaled(float* out, float factor, const SurfaceAppearance& a) {
    out[0] = factor * a.red;
    out[1] = factor * a.green;
    out[2] = factor * a.blue;
}
void ToFloats(const double* in, float* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

// A null array, a failed size query and a negative size all give 0, so callers can loop over the
// result without further checks.
int ArrayCount(ProArray array) {
    int count = 0;
    if (!array || ProArraySizeGet(array, &count) != kHostOk || count < 0) return 0;
    return count;
}

// The solid of MODEL as the host finds it by name and type, else MODEL.
ProSolid ReDeriveSolid(ProMdl model) {
    ProMdldata data{};
    ProMdlType type = kModelTypeNone;
    ProSolid solid = nullptr;
    if (ProMdlDataGet(model, &data) == kHostOk && ProMdlTypeGet(model, &type) == kHostOk &&
        ProSolidInit(data.name, type, &solid) == kHostOk && solid)
        return solid;
    return model;
}

// Row-vector 4 x 4 matrices: A then B.
using Matrix = double[4][4];
// OUT is written while A and B are still being read, so it must not be either of them.
void Multiply(const Matrix a, const Matrix b, Matrix out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[r][k] * b[k][c];
            out[r][c] = sum;
        }
}

// Rotation of texture coordinates by DEGREES about (0.5, 0.5).
void TextureRotation(float degrees, ProMatrix out) {
    // Degrees times pi over 180: 90 gives pi / 2.
    const double angle = degrees * 0.005555555555555556 * 3.141592653589793;
    const double c = std::cos(angle), s = std::sin(angle);
    // Points are row vectors (u, v, 0, 1), so translations sit in the last row. Moving the centre
    // to the origin, rotating and moving back turns (1, 0.5) by 90 degrees into (0.5, 0), then (0,
    // 0.5), then (0.5, 1).
    const Matrix toOrigin = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-0.5, -0.5, 0, 1}};
    const Matrix rotate = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const Matrix back = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5, 0.5, 0, 1}};
    Matrix first;
    Multiply(toOrigin, rotate, first);
    Multiply(first, back, out);
}

// Point P(theta) of an arc.
void ArcPoint(const ProArcdata& arc, double theta, float* out) {
    // Origin plus radius times (cos theta along vector1 plus sin theta along vector2), with theta
    // in radians like the host's start and end angles.
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<float>(arc.origin[k] +
                                    arc.radius * (std::cos(theta) * arc.vector1[k] + std::sin(theta) * arc.vector2[k]));
}

// Converts an angle in radians to a fraction of a turn, adding two pi to negative angles first:
// -pi / 2 becomes 0.75 and pi becomes 0.5. Only an angle below -2 pi still gives a negative
// fraction, and ABSOLUTE then makes it positive: -7 gives about -0.114, or 0.114.
double EllipseFraction(double angle, bool absolute) {
    if (std::fabs(angle) < kTiny) return 0;
    double fraction = (angle < 0 ? angle + kTwoPi : angle) * kTurnsPerRadian;
    if (absolute) fraction = std::fabs(fraction);
    return std::fabs(fraction) < kTiny ? 0 : fraction;
}

// Fills W with the unit direction in the ellipse's plane perpendicular to
// its x axis (normal x x axis).
void MinorDirection(const ProEllipsedata& e, double* w) {
    const double* n = e.plane_normal;
    const double* x = e.x_axis;
    w[0] = n[1] * x[2] - n[2] * x[1];
    w[1] = n[2] * x[0] - n[0] * x[2];
    w[2] = n[0] * x[1] - n[1] * x[0];
    const double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // When the normal is parallel to the x axis the cross product is zero and W stays zero, so the
    // minor point written from it falls on the centre.
    if (length > 0)
        for (int k = 0; k < 3; ++k) w[k] /= length;
}

// Closes an unnamed child segment that a failure left open.
void CloseQuietly(RVXSegment& segment) {
    // Exceptions from close are dropped, since callers run this inside a catch block and go on to
    // the next item.
    try {
        if (segment.isOpen()) segment.close();
    } catch (...) {
    }
}

// The libjpeg error manager: errors leave through longjmp, messages are
// not printed.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf exit;
};
void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->exit, 1); }
void JpegSilent(j_common_ptr) {}

// Reads only the JPEG header through libjpeg. HEIGHT and WIDTH are set only when a header is read,
// and any libjpeg error returns false.
bool ReadJpegHeader(std::FILE* file, int& height, int& width) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.output_message = JpegSilent;
    // A libjpeg error longjmps back here with a nonzero value; the decompressor is destroyed
    // before false is returned.
    if (setjmp(errors.exit)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // TRUE makes a stream holding only tables an error, so such a file is not taken as an image.
    const bool image = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    if (image) {
        height = static_cast<int>(info.image_height);
        width = static_cast<int>(info.image_width);
    }
    jpeg_destroy_decompress(&info);
    return image;
}

constexpr const char* kNotJpeg = "it cannot be read as a JPEG image";

// The size of the JPEG file PATH when the whole of it is there: opened,
// walked to its end-of-image marker and its header read. Else false with
// WHY.
bool ReadWholeJpeg(const std::string& path, int& height, int& width, std::string& why) {
    // Only a regular file is read: a FIFO or a device must not stall the publish.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("JPEG file cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "it is not a regular file";
        return false;
    }
    // The walker may fill WHY itself; only a kNotJpeg verdict without a reason gets the generic
    // one.
    const JpegStructureWalk::Verdict verdict = WalkJpegFile(fd, why);
    if (verdict != JpegStructureWalk::kWhole) {
        ::close(fd);
        if (verdict == JpegStructureWalk::kNotJpeg && why.empty()) why = kNotJpeg;
        return false;
    }
    // The file is rewound so libjpeg starts at the first byte, whatever offset the walk left. On
    // success fdopen takes over fd, so the fclose below closes it; on failure fd is closed
    // separately.
    std::FILE* file = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        why = std::string("JPEG file cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    const bool read = ReadJpegHeader(file, height, width);
    std::fclose(file);
    if (!read) why = kNotJpeg;
    return read;
}

}  // namespace

void SurfaceAppearance::Assign(const Pro_surf_props& props) {
    red = static_cast<float>(props.color_rgb[0]);
    green = static_cast<float>(props.color_rgb[1]);
    blue = static_cast<float>(props.color_rgb[2]);
    diffuse = static_cast<float>(props.diffuse);
    // Both mirror and emission take the host's highlight value.
    mirror = emission = static_cast<float>(props.highlite);
    transmission = static_cast<float>(props.transparency);
    // Each file buffer is read up to PRO_PATH_SIZE bytes, so a buffer without a terminating zero
    // still gives a bounded string.
    const auto text = [](const char* buffer) { return std::string(buffer, strnlen(buffer, PRO_PATH_SIZE)); };
    decalFile = text(props.decal);
    textureFile = text(props.texture);
    bumpFile = text(props.bump);
    placement = props.placement;
    uOffset = props.u_offset;
    vOffset = props.v_offset;
    rotation = props.rotation;
    uScale = props.u_scale;
    vScale = props.v_scale;
}

CModelGeometryWriter::CModelGeometryWriter(ProMdl model, RVXSegment* segment, CGeometryWriterSource* publisher,
                                           int mode, const ProAsmcomppath* path)
    : model_(model), segment_(segment), publisher_(publisher), mode_(mode) {
    // The path is copied, so the caller's ProAsmcomppath need not outlive the writer; without one
    // hasPath_ stays false.
    if (path != nullptr) {
        path_ = *path;
        hasPath_ = true;
    }
}

// Returns 1 when no publisher is given, else WriteSolid's result; the given publisher replaces the
// one from the constructor.
int CModelGeometryWriter::Write(CGeometryWriterSource* publisher) {
    if (publisher == nullptr) return 1;
    publisher_ = publisher;
    return WriteSolid(model_);
}

// Returns 1 only when the features cannot be visited; once the items are gathered it returns 0
// whatever the writing steps meet.
int CModelGeometryWriter::WriteSolid(ProMdl model) {
    const ProSolid solid = ReDeriveSolid(model);
    FeatureVisitLists features;
    VisitLayers(solid, features);
    if (VisitFeatures(solid, features) != kHostOk) return 1;

    GeometryItemLists items;
    items.hiddenItems = features.hiddenItems;
    // When the host cannot list the solid's surfaces, they are taken from
    // the features' items instead.
    if (VisitSolidSurfaces(solid, items) != kHostOk) items.gatherSurfaces = 2;
    const int count = features.FeatureCount();
    for (int i = 0; i < count; ++i) VisitFeatureItems(&features.features[i], items);

    // Heuristics go on the writer's segment before any child segment is opened under it.
    WriteHeuristics(*segment_);
    WriteSurfaces(solid, items, nullptr);
    WriteEdges(solid, items, nullptr);
    WriteDatumCurves(solid, items, nullptr);
    return 0;
}

// Writes items already gathered by a caller; MATRIX reaches each child only in kSubAssembly mode,
// through WriteMatrix.
int CModelGeometryWriter::WriteFeatureItems(ProMdl model, GeometryItemLists& items, const float* matrix) {
    WriteHeuristics(*segment_);
    WriteSurfaces(model, items, matrix);
    WriteEdges(model, items, matrix);
    WriteDatumCurves(model, items, matrix);
    return 0;
}

int CModelGeometryWriter::WriteObjectProperties(ProMdl model, RVXSegment* segment, const PublishOptions* options) {
    // Nothing is written unless options are given with checkB set and a segment exists; the result
    // is always 0.
    if (options == nullptr || options->checkB == 0 || segment == nullptr) return 0;
    const ProSolid solid = ReDeriveSolid(model);
    std::unique_ptr<RVXToolkit::RVXPropertyContainer> container(new RVXToolkit::RVXPropertyContainer());
    const auto add = [&](const char16_t* name, const std::u16string& value) {
        RVXToolkit::RVXProperty property(name, value.c_str(), u"", u"", u"");
        container->addProperty(&property, false);
    };
    ProMaterial material{};
    // A material is listed only when its name is not empty.
    if (ProMaterialCurrentGet(solid, &material) == kHostOk && material.matl_name[0] != 0)
        add(u"Material", material.matl_name);
    ProMassProperty mass{};
    if (ProSolidMassPropertyGet(solid, nullptr, &mass) == kHostOk) {
        // Values are formatted in the solid's units; the area uses the length format with "^2"
        // added.
        const CModelUnits units(solid);
        const double* g = mass.center_of_gravity;
        add(u"Center_of_gravity", units.FormatPoint(g[0], g[1], g[2]));
        add(u"Volume", units.FormatVolume(mass.volume));
        add(u"Area", units.FormatLength(mass.surface_area) + u"^2");
        add(u"Density", units.FormatDensity(mass.density));
        add(u"Mass", units.FormatMass(mass.mass));
    }
    // The container is released only after addPropertyContainer returns, so an exception from that
    // call still deletes it.
    segment->addPropertyContainer(container.get());
    container.release();
    return 0;
}

int CModelGeometryWriter::GetModelAppearance(SurfaceAppearance& appearance) {
    // A path counts only with at least one table entry and an owner: a path with table_num 0 is
    // matched as no path.
    const bool withPath = hasPath_ && path_.table_num > 0 && path_.owner != nullptr;
    for (const AppearanceSituation& s : kSituations) {
        if (s.mode != mode_ || s.withPath != withPath) continue;
        for (int q = 0; q < s.queryCount; ++q) {
            const AppearanceQuery& query = s.queries[q];
            // kPartModel asks this writer's model; the other sources ask the path's owner.
            const ProMdl owner = query.source == kPartModel ? model_ : path_.owner;
            // kTopForComponent asks about the first component id in the path's table, the others
            // about the model as a whole.
            const int id = query.source == kTopForComponent ? path_.comp_id_table[0] : kModelWhole;
            Pro_surf_props props{};
            // The host reports success with 1 here; on failure the next query is tried.
            if (prodb_get_surface_props(owner, kAppearanceModel, id, &props) == 1) {
                appearance.Assign(props);
                return query.code;
            }
        }
        return s.failed;
    }
    return 0;
}

bool CModelGeometryWriter::GetSurfaceAppearance(ProMdl owner, int surfaceId, SurfaceAppearance& appearance) {
    Pro_surf_props props{};
    // On failure APPEARANCE is left as it was.
    if (prodb_get_surface_props(owner, kAppearanceSurface, surfaceId, &props) != 1) return false;
    appearance.Assign(props);
    return true;
}

float CModelGeometryWriter::ScaleShift(float scale) {
    // Written as a negated comparison so that NaN also returns 0.
    if (!(scale > 1.0f)) return 0.0f;
    float h = scale - 1.0f;
    if (!std::isfinite(h)) return 0.0f;
    // Taking 2 away while above 2 ends in (0, 2].
    if (h > 2.0f) {
        h = std::fmod(h, 2.0f);
        if (h == 0.0f) h = 2.0f;
    }
    if (h < 0.01f) return 0.0f;
    return std::fabs(h) * 0.5f;
}

int CModelGeometryWriter::WriteSurfaces(ProMdl, GeometryItemLists& items, const float* matrix) {
    SurfaceAppearance modelAppearance;
    // The model's appearance is looked up once and shared by every surface. Only a successful
    // query fills it, so a failed code leaves the file names empty and modelTextured false.
    const int code = GetModelAppearance(modelAppearance);
    const bool modelTextured = code != 0 && (!modelAppearance.textureFile.empty() ||
                                             !modelAppearance.bumpFile.empty() || !modelAppearance.decalFile.empty());
    for (int i = 0; i < items.surfaceCount; ++i) {
        const ProGeomitem& item = items.surfaces[i];
        // Each surface gets its own child segment; an exception while writing it closes that child
        // and skips to the next surface.
        RVXSegment child = segment_->openSegment();
        child.open(nullptr, false);
        try {
            WriteShell(child, item.owner, item.id, code, modelAppearance, modelTextured);
            WriteMatrix(child, matrix);
        } catch (...) {
            CloseQuietly(child);
            continue;
        }
        child.close();
    }
    return 0;
}

void CModelGeometryWriter::WriteShell(RVXSegment& segment, ProMdl owner, int surfaceId, int code,
                                      const SurfaceAppearance& modelAppearance, bool modelTextured) {
    SurfaceAppearance own;
    const bool hasOwn = GetSurfaceAppearance(owner, surfaceId, own);
    SurfaceAppearance colour = modelAppearance;
    // Code 0 always writes the default colour. Codes 1, 4, 5 and 6 let a surface's own appearance
    // replace the model's. Codes 9, 10 and 11, where every model query failed, use the surface's
    // own appearance or else the default colour. Any other code keeps the model's appearance even
    // over a surface's own.
    switch (code) {
        case 0:
            WriteDefaultColor(segment);
            break;
        case 1: case 4: case 5: case 6:
            if (hasOwn) colour = own;
            WriteAppearance(segment, colour);
            break;
        case 9: case 10: case 11:
            if (hasOwn)
                WriteAppearance(segment, own);
            else
                WriteDefaultColor(segment);
            break;
        default:
            WriteAppearance(segment, colour);
            break;
    }

    // A textured model's placement wins over the surface's own; with neither, no placement is
    // passed.
    const Pro_texture_placement* placement = hasOwn ? &own.placement : nullptr;
    if (modelTextured) placement = &modelAppearance.placement;
    double chord = kDefaultChord, angle = kDefaultAngle;
    if (publisher_) publisher_->GetTessellationTolerances(chord, angle);
    Pro_surf_tessellation tessellation{};
    // If the host cannot tessellate the surface, the segment keeps its colour and gets no shell.
    if (prodb_surface_tessellation(owner, surfaceId, chord, angle, placement, &tessellation) != kHostOk) return;

    // A surface with its own appearance counts here even without a texture file, as long as the
    // host returned uv values.
    const bool textured = (hasOwn || modelTextured) && tessellation.uv != nullptr && tessellation.n_vertices > 0;
    std::vector<double> parameters;
    if (textured) {
        // Offsets, scales and rotation come from the surface's own appearance when it has one,
        // even when the placement came from the model.
        const SurfaceAppearance& t = hasOwn ? own : modelAppearance;
        const float uShift = ScaleShift(t.uScale), vShift = ScaleShift(t.vScale);
        ProMatrix rotation;
        TextureRotation(t.rotation, rotation);
        parameters.resize(size_t(tessellation.n_vertices) * 2);
        for (int v = 0; v < tessellation.n_vertices; ++v) {
            // Each coordinate is offset, scaled and shifted, then rotated about (0.5, 0.5): u 0.75
            // with offset 0.25 and scale 2 gives 1.0 - 0.5 = 0.5 before rotation.
            const float u = (static_cast<float>(tessellation.uv[v][0]) - t.uOffset) * t.uScale - uShift;
            const float w = (static_cast<float>(tessellation.uv[v][1]) - t.vOffset) * t.vScale - vShift;
            const Pro3dPnt in = {u, w, 0};
            Pro3dPnt out = {u, w, 0};
            ProPntTrfEval(in, rotation, out);
            parameters[size_t(v) * 2] = out[0];
            parameters[size_t(v) * 2 + 1] = out[1];
        }
    }
    CPublishProEData shell(owner);
    // The parameters vector holds u, v pairs, read here as rows of two doubles. A failed
    // conversion or an empty point or face list writes no shell.
    if (shell.SetTessellation(tessellation.n_facets, tessellation.n_vertices, tessellation.vertices,
                              tessellation.normals, tessellation.facets,
                              textured ? reinterpret_cast<const double(*)[2]>(parameters.data()) : nullptr) != 0 ||
        shell.PointCount() == 0 || shell.FaceListLength() == 0)
        return;
    // Exceptions while handing the shell over are dropped, so the surface keeps its colour without
    // a shell.
    try {
        TK_Shell* handler = segment.getShellHandler(false, false);
        handler->AssignPoints(shell.PointCount(), shell.Points().data());
        if (!shell.Normals().empty()) handler->AssignVertexNormals(shell.Normals().data());
        handler->AssignFaceList(shell.FaceListLength(), shell.FaceList().data());
        if (textured) handler->AssignVertexParameters(shell.TextureCoordinates().data());
        Submit(*handler, "CModelGeometryWriter::WriteShell");
    } catch (...) {
    }
}

// Writes the fixed default colours for faces, with transmission set to 0.
void CModelGeometryWriter::WriteDefaultColor(RVXSegment& segment) {
    TK_Color* color = segment.getColorHandler();
    color->geometry = kFaces;
    color->channels = kAllChannels;
    SetRgb(color->channel[kDiffuse].rgb, kDefaultDiffuse);
    SetRgb(color->channel[kMirror].rgb, kDefaultMirror);
    std::fill(color->channel[kTransmission].rgb, color->channel[kTransmission].rgb + 3, 0.0f);
    SetRgb(color->channel[kEmission].rgb, kDefaultMirror);
    Submit(*color, "CModelGeometryWriter::WriteDefaultColor");
}

void CModelGeometryWriter::WriteAppearance(RVXSegment& segment, SurfaceAppearance& appearance) {
    try {
        // RegisterTexture replaces each registered entry with its JPEG path, which is why
        // APPEARANCE is taken by non-const reference; WriteShell passes its own copies.
        std::string* files[] = {&appearance.textureFile, &appearance.bumpFile, &appearance.decalFile};
        int registered[3] = {0, 0, 0};
        std::string names[3];
        for (int role = kTexture; role <= kDecal; ++role)
            RegisterTexture(&segment, *files[role - 1], registered[role - 1], role, &names[role - 1]);

        TK_Color* color = segment.getColorHandler();
        color->geometry = kFaces;
        // The first registered file names the diffuse channel: if the texture fails and the bump
        // registers, the bump's name is used. With none registered, the base colour is scaled by
        // the diffuse, mirror and emission factors.
        const auto first = std::find(std::begin(registered), std::end(registered), 1);
        if (first != std::end(registered)) {
            const std::string& name = names[first - std::begin(registered)];
            color->AssignChannelName(kDiffuse, name.c_str());
            color->channels = kNamedDiffuse;
        } else {
            color->channels = kAllChannels;
            SetScaled(color->channel[kDiffuse].rgb, appearance.diffuse, appearance);
            SetScaled(color->channel[kMirror].rgb, appearance.mirror, appearance);
            SetScaled(color->channel[kEmission].rgb, appearance.emission, appearance);
        }
        // Transmission is written in both cases as a grey of the appearance's transmission value.
        std::fill(color->channel[kTransmission].rgb, color->channel[kTransmission].rgb + 3, appearance.transmission);
        Submit(*color, "CModelGeometryWriter::WriteAppearance");
    } catch (...) {
    }
}

// Takes the extension after the last dot, lower-cased, and looks it up in kTextureExtensions:
// "wood.JPG" gives 2, while "maps.v2/wood" and a path with no dot give -1.
int CModelGeometryWriter::TextureKindFromExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return -1;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const TextureExtension& e : kTextureExtensions)
        if (extension == e.extension) return e.kind;
    return -1;
}

std::string CModelGeometryWriter::TextureImageName(const std::string& path) {
    std::string name;
    // Only ASCII letters and digits are kept: "/maps/oak 2.png" becomes "mapsoak2png". A path made
    // only of other characters gives an empty name.
    for (char c : path)
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) name += c;
    // Longer names keep their last kImageNameLetters characters, where the file name sits.
    if (name.size() > kImageNameLetters) name.erase(0, name.size() - kImageNameLetters);
    return name;
}

std::string CModelGeometryWriter::TextureName(const std::string& imageName, int kind) {
    // The name is wrapped in double quotes with the role suffix: image "oak" as a bump gives oak
    // bump inside the quotes; kinds outside the roles get no suffix.
    const char* suffix = kind >= kTexture && kind <= kDecal ? kRoleSuffixes[kind - 1] : "";
    return "\"" + imageName + suffix + "\"";
}

void CModelGeometryWriter::GetImageSize(const std::string& path, int& height, int& width, std::string* why) {
    // Both sizes stay 0 on any failure, which is how callers detect one; the reason goes to WHY
    // when it is asked for.
    height = width = 0;
    std::string reason;
    ReadWholeJpeg(path, height, width, reason);
    if (why != nullptr) *why = reason;
}

// A path always gets the name it got first. A new path whose name is already taken gets "_" and
// the count of names so far plus one: "/a/x.jpg" then "/ax.jpg" give "axjpg" and "axjpg_2".
const std::string& TextureImageNames::NameOf(const std::string& path) {
    const auto known = names_.find(path);
    if (known != names_.end()) return known->second;
    std::string name = CModelGeometryWriter::TextureImageName(path);
    if (!taken_.insert(name).second) name += "_" + std::to_string(names_.size() + 1);
    return names_.emplace(path, name).first->second;
}

void CModelGeometryWriter::LeaveOut(const std::string& path, const std::string& reason) {
    // The note is sent only when the name table's LeaveOut returns true for PATH.
    if (!publisher_->TextureNames().LeaveOut(path)) return;
    VexTextureFailureNote(vexplatform::toUtf16(path).c_str(), vexplatform::toUtf16(reason).c_str());
}

// Returns the JPEG path to publish, or empty when the texture is left out. RESULT becomes 1 only
// when the image cannot be read or its resource cannot be made; refusals by extension or by failed
// conversion leave it 0.
std::string CModelGeometryWriter::AddTexture(const std::string& path, int& result) {
    result = 0;
    std::string jpeg = path;
    const int fileKind = TextureKindFromExtension(path);
    // Kinds from kFirstConvertedKind up are converted into the publisher's texture folder; an
    // exception from the conversion becomes the reason the texture is left out.
    if (fileKind >= kFirstConvertedKind) {
        bool converted = false;
        std::string reason;
        try {
            ConvertTextureToJpeg(jpeg, converted, vexplatform::toUtf8(publisher_->TextureFolder()), &reason);
        } catch (const RVXCore::RVXException& e) {
            reason = vexplatform::toUtf8(e.message);
        }
        if (!converted) {
            LeaveOut(path, reason);
            return std::string();
        }
    } else if (fileKind != kJpegKind) {
        LeaveOut(path, ExtensionRefusal(path));
        return std::string();
    }
    int height = 0, width = 0;
    std::string why;
    GetImageSize(jpeg, height, width, &why);
    // A zero size means ReadWholeJpeg failed; for a converted file its reason is replaced by one
    // naming the conversion.
    if (height == 0 || width == 0) {
        result = 1;
        LeaveOut(path, fileKind == kJpegKind ? why : "the JPEG image it was converted to cannot be read");
        return std::string();
    }
    try {
        // The descriptor goes to the stream, the stream to the texture and the texture to the
        // model, each unique_ptr released as its object is handed on. The resource is named by the
        // original path's image name, the same name RegisterTexture writes.
        std::unique_ptr<RVXCore::RVXStreamFileDescriptor> descriptor(new RVXCore::RVXStreamFileDescriptor(
            RVXCore::RVXFile(RVXCore::RVXString(vexplatform::toUtf16(jpeg).c_str())), RVXCore::RVXString(u"rb")));
        descriptor->open();
        std::unique_ptr<RVXCore::RVXFileInputStream> stream(new RVXCore::RVXFileInputStream());
        stream->attach(descriptor.release(), true);
        const std::string& imageName = publisher_->TextureNames().NameOf(path);
        std::unique_ptr<RVXToolkit::RVXTexture> texture(new RVXToolkit::RVXTexture(
            RVXCore::RVXString(vexplatform::toUtf16(imageName).c_str()), RVXCore::RVXString(u"image/jpeg"), 24,
            width, height, nullptr));
        texture->attachInputStream(stream.release(), true);
        publisher_->GetRVXModel()->addResource(texture.release());
    } catch (const RVXCore::RVXException& e) {
        result = 1;
        LeaveOut(path, vexplatform::toUtf8(e.message));
        return std::string();
    }
    return jpeg;
}

int CModelGeometryWriter::RegisterTexture(RVXSegment* segment, std::string& path, int& registered, int kind,
                                          std::string* textureName) {
    // REGISTERED is 1 only when this writer has added the texture, now or earlier. The return
    // value is 0 except for AddTexture's RESULT.
    registered = 0;
    if (path.empty() || publisher_ == nullptr || segment == nullptr) return 0;
    // A path already left out is not tried again.
    if (publisher_->TextureNames().IsLeftOut(path)) return 0;
    auto added = texturePaths_.find(path);
    // Each path is added as a resource once per writer; later calls reuse its JPEG path from
    // texturePaths_.
    if (added == texturePaths_.end()) {
        int result = 0;
        const std::string jpeg = AddTexture(path, result);
        if (jpeg.empty()) return result;
        added = texturePaths_.emplace(path, jpeg).first;
    }
    registered = 1;
    const std::string imageName = publisher_->TextureNames().NameOf(path);
    const std::string name = TextureName(imageName, kind);
    if (textureName) *textureName = name;
    // PATH is replaced by the JPEG path in the caller's appearance.
    path = added->second;

    // A texture record is submitted to the segment on every call, whether the resource was added
    // now or before.
    TK_Texture* texture = segment->getTextureHandler();
    texture->flags = 0;
    texture->AssignImageName(imageName.c_str());
    texture->AssignName(name.c_str());
    Submit(*texture, "CModelGeometryWriter::RegisterTexture");
    return 0;
}

int CModelGeometryWriter::WriteEdges(ProMdl, GeometryItemLists& items, const float* matrix) {
    // Only edge items are written; each one's data is freed afterwards, whether writing succeeded
    // or not.
    for (int i = 0; i < items.edgeCount; ++i) {
        ProGeomitem item = items.edges[i];
        if (item.type != kItemEdge) continue;
        ProGeomitemdata* data = nullptr;
        if (ProGeomitemdataGet(&item, &data) != kHostOk || data == nullptr) continue;
        RVXSegment child = segment_->openSegment();
        try {
            // Visibility and heuristics are written in the child before its curve.
            child.open(nullptr, true);
            TK_Visibility* visibility = child.getVisibilityHandler();
            visibility->mask = kVisibilityMask;
            visibility->value = static_cast<uint32_t>(kVisibilityValue);
            Submit(*visibility, "CModelGeometryWriter::WriteEdges");
            WriteHeuristics(child);
            WriteEdgeCurve(child, item, *data);
            WriteMatrix(child, matrix);
            child.close();
        } catch (...) {
            CloseQuietly(child);
        }
        ProGeomitemdataFree(&data);
    }
    return 0;
}

// Lines, circular arcs and ellipses come from the edge data; every other edge type is asked for as
// a NURBS curve. Returns a host status.
int CModelGeometryWriter::WriteEdgeCurve(RVXSegment& segment, ProGeomitem& item, ProGeomitemdata& data) {
    constexpr const char* kFunction = "CModelGeometryWriter::WriteEdgeCurve";
    ProEdge edge = nullptr;
    int type = -1;
    if (ProGeomitemToEdge(&item, &edge) != kHostOk) return kHostError;
    const ProError r = ProEdgeTypeGet(edge, &type);
    if (r != kHostOk) return r;
    // The three analytic types read data.curve, so without it the edge is refused.
    if ((type == kCurveLine || type == kCurveArc || type == kCurveEllipse) && data.curve == nullptr) return kHostError;

    if (type == kCurveLine) {
        TK_Line* line = segment.getLineHandler();
        ToFloats(data.curve->line.end1, line->points, 3);
        ToFloats(data.curve->line.end2, line->points + 3, 3);
        Submit(*line, kFunction);
    } else if (type == kCurveArc) {
        const ProArcdata& arc = data.curve->arc;
        TK_Circle* circle = segment.getCircularArcHandler();
        ArcPoint(arc, arc.start_angle, circle->start);
        // The arc is sent as start, middle and end points; the middle is at the mean angle, so 0
        // to pi gives pi / 2.
        ArcPoint(arc, (arc.start_angle + arc.end_angle) / 2, circle->middle);
        ArcPoint(arc, arc.end_angle, circle->end);
        Submit(*circle, kFunction);
    } else if (type == kCurveEllipse) {
        const ProEllipsedata& e = data.curve->ellipse;
        double w[3];
        MinorDirection(e, w);
        TK_Ellipse* ellipse = segment.getEllipticalArcHandler();
        for (int k = 0; k < 3; ++k) {
            ellipse->centre[k] = static_cast<float>(e.center[k]);
            // Major and minor are the points at the ends of the two radii, the minor one along
            // MinorDirection.
            ellipse->major[k] = static_cast<float>(e.center[k] + e.x_radius * e.x_axis[k]);
            ellipse->minor[k] = static_cast<float>(e.center[k] + e.y_radius * w[k]);
        }
        // The limits are the start and end angles as fractions of a turn.
        ellipse->limits[0] = static_cast<float>(EllipseFraction(e.start_ang, false));
        ellipse->limits[1] = static_cast<float>(EllipseFraction(e.end_ang, true));
        Submit(*ellipse, kFunction);
    } else {
        ProCurvedata* curve = nullptr;
        ProError failed = ProEdgeToNURBS(edge, &curve);
        if (failed != kHostOk) return failed;
        int degree = 0;
        ProArray knots = nullptr, weights = nullptr, points = nullptr;
        failed = ProBsplinedataGet(curve, &degree, &knots, &weights, &points);
        const int count = ArrayCount(points);
        const int knotCount = ArrayCount(knots);
        // The host's arrays must agree with each other before they are read.
        const bool consistent = failed == kHostOk && degree >= 0 && count > 0 && knotCount == degree + count + 1 &&
                                (weights == nullptr || ArrayCount(weights) == count);
        if (consistent) {
            std::vector<float> p(size_t(count) * 3), wt;
            std::vector<float> k(static_cast<size_t>(knotCount));
            ToFloats(static_cast<const double*>(points), p.data(), count * 3);
            ToFloats(static_cast<const double*>(knots), k.data(), knotCount);
            if (weights) {
                wt.resize(size_t(count));
                ToFloats(static_cast<const double*>(weights), wt.data(), count);
            }
            try {
                TK_NURBS_Curve* nurbs = segment.getNURBSCurveHandler();
                // The curve's parameter range is given as 0 to 1.
                if (nurbs->AssignCurve(degree, count, p.data(), weights ? wt.data() : nullptr, k.data(), 0.0f, 1.0f) ==
                    StatusOk)
                    Submit(*nurbs, kFunction);
            } catch (...) {
                // The host curve is freed before the exception goes on to WriteEdges, which closes
                // the child.
                ProCurveDataFree(&curve);
                throw;
            }
        }
        ProCurveDataFree(&curve);
        // A host failure is returned as it is; arrays that disagree give kHostError.
        if (!consistent) return failed != kHostOk ? failed : kHostError;
    }
    return kHostOk;
}

int CModelGeometryWriter::WriteDatumCurves(ProMdl, GeometryItemLists& items, const float* matrix) {
    constexpr const char* kFunction = "CModelGeometryWriter::WriteDatumCurves";
    // Each curve item goes into its own child; a non-curve item, or one whose curve cannot be
    // found, still gets an empty child with the matrix.
    for (int i = 0; i < items.curveCount; ++i) {
        ProGeomitem item = items.curves[i];
        RVXSegment child = segment_->openSegment();
        ProArray points = nullptr;
        try {
            child.open(nullptr, false);
            ProCurve curve = nullptr;
            if (item.type == kItemCurve && ProGeomitemToCurve(&item, &curve) == kHostOk) {
                int index = 0;
                ProColormap rgb{};
                // The colour is written only when the host gives both the curve's colour index and
                // its colour-map entry.
                const bool coloured =
                    ProCurveColorGet(curve, &index) == kHostOk && ProColormapGet(index, &rgb) == kHostOk;
                if (ProCurveTessellationGet(curve, kCurveTolerance, &points) == kHostOk) {
                    if (coloured) {
                        TK_Color_RGB* color = child.getColorRGBHandler();
                        color->geometry = kLines;
                        color->rgb[0] = static_cast<float>(rgb.red);
                        color->rgb[1] = static_cast<float>(rgb.green);
                        color->rgb[2] = static_cast<float>(rgb.blue);
                        Submit(*color, kFunction);
                    }
                    TK_Size* weight = child.getLineWeightHandler();
                    weight->value = kLineWeight;
                    weight->units = kLineWeightUnits;
                    Submit(*weight, kFunction);
                    const int count = ArrayCount(points);
                    const auto* p = static_cast<const Pro3dPnt*>(points);
                    // Consecutive points are joined by separate lines: n points give n - 1 lines,
                    // and a single point gives none.
                    for (int k = 0; k + 1 < count; ++k) {
                        TK_Line* line = child.getLineHandler();
                        ToFloats(p[k], line->points, 3);
                        ToFloats(p[k + 1], line->points + 3, 3);
                        Submit(*line, kFunction);
                    }
                }
            }
            WriteMatrix(child, matrix);
            child.close();
        } catch (...) {
            CloseQuietly(child);
        }
        // The point array is freed after each item, also when writing threw.
        if (points) ProArrayFree(&points);
    }
    return 0;
}

void CModelGeometryWriter::WriteMatrix(RVXSegment& segment, const float* matrix) {
    // A matrix is written only in kSubAssembly mode; its 16 floats are copied as given.
    if (mode_ != kSubAssembly || matrix == nullptr) return;
    TK_Matrix* handler = segment.getModellingMatrixHandler();
    std::copy(matrix, matrix + 16, handler->matrix);
    Submit(*handler, "CModelGeometryWriter::WriteMatrix");
}

void CModelGeometryWriter::WriteHeuristics(RVXSegment& segment) {
    // The same heuristics record goes on the writer's segment and on each edge child.
    TK_Heuristics* heuristics = segment.getHeuristicsHandler();
    heuristics->mask = kHeuristicsMask;
    heuristics->value = static_cast<uint32_t>(kHeuristicsValue);
    Submit(*heuristics, "CModelGeometryWriter::WriteHeuristics");
}
