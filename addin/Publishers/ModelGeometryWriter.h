#pragma once

// Fills one open segment with the visible geometry of one host model: a
// shell per surface (with its colour, transparency and texture
// coordinates), a curve per model edge, polylines for datum curves, and the
// textures and object properties that go with them.
//
// The part and assembly writers make one writer per segment they fill and
// tell it in which situation it works (its mode).

#include <map>
#include <set>
#include <string>
#include <vector>

#include "addin/PublishOptions.h"
#include "platform/host/ProToolkit.h"

namespace RVXToolkit {
class RVXModel;
class RVXSegment;
}  // namespace RVXToolkit

struct GeometryItemLists;

// The image names of the textures of one publish, by the texture path as
// the host reports it (before any conversion): the path's ASCII letters and
// digits (the last 240 of them), so the same path always gets the same
// name. A later path whose letters and digits are taken already gets them
// followed by "_" and the ordinal of its first registration (1 for the
// first path named), so two files never share one image. Textures left
// out are remembered with it: each is told once and tried once.
class TextureImageNames {
public:
    // The image name of PATH; named on first use.
    const std::string& NameOf(const std::string& path);
    // Marks PATH as left out; true the first time.
    bool LeaveOut(const std::string& path) { return leftOut_.insert(path).second; }
    bool IsLeftOut(const std::string& path) const { return leftOut_.count(path) != 0; }

private:
    std::map<std::string, std::string> names_;  // by path
    std::set<std::string> taken_;
    std::set<std::string> leftOut_;
};

// What a geometry writer reads from the 3D publisher it writes for. The
// 3D publisher implements it.
class CGeometryWriterSource {
public:
    virtual ~CGeometryWriterSource() = default;
    // The model that textures are added to.
    virtual RVXToolkit::RVXModel* GetRVXModel() = 0;
    // Chord tolerance and angle control; 0.
    virtual int GetTessellationTolerances(double& chord, double& angle) = 0;
    // The private folder of this publish (ending in '/'), which lives until
    // the package is written; converted textures are written into it.
    // RVXCore::RVXIOException when it cannot be made.
    virtual std::u16string TextureFolder() = 0;
    // The image names of this publish's textures, shared by its writers.
    TextureImageNames& TextureNames() { return textureNames_; }

private:
    TextureImageNames textureNames_;
};

// A surface's or a model's appearance as the writer uses it; the host's
// doubles become floats.
struct SurfaceAppearance {
    float red = 0, green = 0, blue = 0;
    float diffuse = 0;
    float mirror = 0;    // mirror and emission come from one host value
    float emission = 0;
    float transmission = 0;
    std::string decalFile;  // UTF-8, empty when unused
    std::string textureFile;
    std::string bumpFile;
    Pro_texture_placement placement{};
    float uOffset = 0, vOffset = 0, rotation = 0, uScale = 1, vScale = 1;

    // Fills the record from the host's surface-properties record.
    void Assign(const Pro_surf_props& props);
};

class CModelGeometryWriter {
public:
    // The situations a writer works in.
    enum Mode { kPartDocument = 0, kTopAssembly = 1, kPartComponent = 2, kSubAssembly = 3 };
    // Texture kinds of RegisterTexture.
    enum TextureRole { kTexture = 1, kBump = 2, kDecal = 3 };

    // PATH (copied) names the component in modes 2 and 3, or is null.
    CModelGeometryWriter(ProMdl model, RVXToolkit::RVXSegment* segment, CGeometryWriterSource* publisher, int mode,
                         const ProAsmcomppath* path);
    CModelGeometryWriter(const CModelGeometryWriter&) = delete;
    CModelGeometryWriter& operator=(const CModelGeometryWriter&) = delete;

    // 1 when there is no publisher, else WriteSolid on the model.
    int Write(CGeometryWriterSource* publisher);
    // Gathers and writes a part's geometry; 0, or 1 when the feature visit
    // fails.
    int WriteSolid(ProMdl model);
    // Writes items already gathered, each segment with MATRIX (16 values,
    // or null) in mode 3; 0.
    int WriteFeatureItems(ProMdl model, GeometryItemLists& items, const float* matrix);
    // Adds the model's material and mass properties to SEGMENT when the
    // options ask for object properties; 0.
    int WriteObjectProperties(ProMdl model, RVXToolkit::RVXSegment* segment, const PublishOptions* options);

    int WriteSurfaces(ProMdl model, GeometryItemLists& items, const float* matrix);
    int WriteEdges(ProMdl model, GeometryItemLists& items, const float* matrix);
    int WriteDatumCurves(ProMdl model, GeometryItemLists& items, const float* matrix);

    // Registers the texture file PATH (UTF-8) in role KIND: converts it to
    // JPEG when needed (PATH then names the JPEG), adds it to the model once
    // per writer under the publish's image name of the path as given, and
    // writes the segment's texture record. REGISTERED tells whether the
    // surface may use it; TEXTURE_NAME (when given) receives the quoted name
    // the surface's colour refers to. A texture left out (an extension that
    // is not converted, a conversion that fails, a JPEG that cannot be read
    // or is cut short) is told to the host once per publish with its reason.
    // 1 when the image size cannot be read, else 0.
    int RegisterTexture(RVXToolkit::RVXSegment* segment, std::string& path, int& registered, int kind,
                        std::string* textureName = nullptr);
    // 1 ".tx3", 2 ".jpg"/".jpeg", 3 ".png", 4 ".bmp", 5 ".gif", 6 ".tga",
    // 7 ".tif"/".tiff", -1 any other (without regard to case).
    static int TextureKindFromExtension(const std::string& path);
    // The size of the JPEG file PATH; both 0 when it cannot be read whole as
    // one (opened, its segments and scans there up to its end-of-image
    // marker, its header read), and then WHY, when given, tells why in words.
    static void GetImageSize(const std::string& path, int& height, int& width, std::string* why = nullptr);

    // Parts of the names a texture is written under: the letters of an image
    // name are the last 240 ASCII letters and digits of PATH; the texture
    // name is the image name in double quotes with " texture", " bump" or
    // " decal".
    static std::string TextureImageName(const std::string& path);
    static std::string TextureName(const std::string& imageName, int kind);

    // The appearance situation of the model as a whole (0 to 11) and, when
    // one was found, its appearance.
    int GetModelAppearance(SurfaceAppearance& appearance);
    // Whether SURFACE of OWNER has an appearance of its own.
    static bool GetSurfaceAppearance(ProMdl owner, int surfaceId, SurfaceAppearance& appearance);

    // The texture coordinate shift of a scale: 0 up to 1, else the scale
    // less 1, reduced by 2 while above 2, halved (0 below 0.01).
    static float ScaleShift(float scale);

private:
    // Converts the texture PATH when needed and adds its JPEG to the model;
    // the JPEG's path, or empty when it is left out (RESULT 1 when its
    // image size cannot be read).
    std::string AddTexture(const std::string& path, int& result);
    // Tells the host, once per publish, that the texture PATH is left out.
    void LeaveOut(const std::string& path, const std::string& reason);
    void WriteDefaultColor(RVXToolkit::RVXSegment& segment);
    void WriteAppearance(RVXToolkit::RVXSegment& segment, SurfaceAppearance& appearance);
    void WriteShell(RVXToolkit::RVXSegment& segment, ProMdl owner, int surfaceId, int code,
                    const SurfaceAppearance& modelAppearance, bool modelTextured);
    int WriteEdgeCurve(RVXToolkit::RVXSegment& segment, ProGeomitem& item, ProGeomitemdata& data);
    void WriteMatrix(RVXToolkit::RVXSegment& segment, const float* matrix);
    void WriteHeuristics(RVXToolkit::RVXSegment& segment);

    ProMdl model_;
    RVXToolkit::RVXSegment* segment_;
    CGeometryWriterSource* publisher_;
    // Files this writer added to the model: the JPEG of each texture path.
    std::map<std::string, std::string> texturePaths_;
    ProAsmcomppath path_{};
    bool hasPath_ = false;
    int mode_;
};
