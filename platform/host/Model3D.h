#pragma once

// What the stand-in host knows of a part or an assembly: features and
// components, layers, and the geometry items the features own (surfaces
// with their triangles, edges, datum curves, quilts), with appearances,
// units and material. Tests fill these records directly; the mesh readers
// and the model files fill them from files.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/HostCodes.h"

namespace vexhost {

struct HostModel;

// A 4 x 4 matrix applied to points as row vectors (translation in the last row).
using Matrix4 = std::array<std::array<double, 4>, 4>;
Matrix4 identityMatrix();
Matrix4 multiply(const Matrix4& first, const Matrix4& then);  // FIRST, then THEN
std::array<double, 3> transformPoint(const std::array<double, 3>& point, const Matrix4& matrix);

struct Appearance {
    std::array<double, 3> color{0.7, 0.7, 0.7};
    double ambient = 0.0;
    double diffuse = 1.0;
    double highlight = 0.0;  // specular factor
    double shininess = 0.0;
    double transparency = 0.0;
    std::string textureFile;  // absolute paths, empty when unused
    std::string bumpFile;
    std::string decalFile;
    int placementType = 0;
    std::array<std::array<double, 3>, 4> placement{};
    float uOffset = 0.0f, vOffset = 0.0f, rotation = 0.0f, uScale = 1.0f, vScale = 1.0f;
};

struct Surface {
    int id = 0;
    int feature = 0;  // owning feature
    int quilt = 0;    // the quilt that holds it, 0 for none
    bool inactive = false;
    bool hasAppearance = false;
    Appearance appearance;
    std::vector<double> points;      // 3 per vertex
    std::vector<double> normals;     // 3 per vertex, or none
    std::vector<double> uvs;         // 2 per vertex, or none
    std::vector<int32_t> triangles;  // 3 vertex indexes per triangle

    size_t vertexCount() const { return points.size() / 3; }
    size_t triangleCount() const { return triangles.size() / 3; }
};

// An edge of the model: a line, an arc, an ellipse or a B-spline curve.
struct Edge {
    int id = 0;
    int feature = 0;
    int type = kCurveLine;
    // line: end 1, end 2; arc: axis A, axis B, origin; ellipse: centre, x axis, normal
    std::array<std::array<double, 3>, 3> vectors{};
    // arc: start angle, end angle, radius; ellipse: x radius, y radius, start angle, end angle
    std::array<double, 4> values{};
    int degree = 0;                     // B-spline
    std::vector<double> knots;
    std::vector<double> weights;        // none for a non-rational curve
    std::vector<double> controlPoints;  // 3 per point
};

struct DatumCurve {
    int id = 0;
    int feature = 0;
    int color = kColorCurve;
    std::vector<double> points;  // 3 per point, in order
};

struct Quilt {
    int id = 0;
    int feature = 0;
    std::vector<int> surfaces;
};

struct Feature {
    int id = 0;
    int type = kFeatureMesh;
    std::string subtype;
    int status = kFeatureActive;
    bool visible = true;
    // Components (type kFeatureComponent): the model, whether it is placed,
    // its placement in the assembly, and the assembly's appearance for it.
    std::shared_ptr<HostModel> model;
    bool unplaced = false;
    Matrix4 placement = identityMatrix();
    bool hasAppearance = false;
    Appearance appearance;
};

struct LayerItem {
    int type = kItemFeature;
    int id = 0;
    int status = kLayerItemShown;
};

struct Layer {
    int id = 0;
    std::string name;
    int displayStatus = kLayerShown;
    std::vector<LayerItem> items;
};

struct MassProperties {
    double volume = 0.0;
    double area = 0.0;
    double density = 0.0;
    double mass = 0.0;
    std::array<double, 3> centre{};
};

// The model of a part or an assembly.
struct Solid {
    std::string lengthUnit = "mm";
    std::string massUnit = "kg";
    std::string material;    // empty: the model has none
    double density = 1.0;    // mass per cubic length unit
    bool hasAppearance = false;
    Appearance appearance;   // the model's own
    Matrix4 viewMatrix = identityMatrix();  // the window's view while it is shown
    std::vector<Feature> features;
    std::vector<Surface> surfaces;
    std::vector<Edge> edges;
    std::vector<DatumCurve> curves;
    std::vector<Quilt> quilts;
    std::vector<Layer> layers;
};

// Calls VISIT for MODEL's own solid and for the solid of each placed
// component below it, with its placement in MODEL and the appearance that
// the assemblies above give the component (the outermost one; null for none).
using PlacedSolidVisit =
    std::function<void(const Solid& solid, const Matrix4& placement, const Appearance* inherited)>;
void forEachPlacedSolid(const HostModel& model, const PlacedSolidVisit& visit);

// The mass properties and the bounding box of MODEL's placed geometry.
MassProperties massProperties(const HostModel& model);
// Minimum and maximum corner; both (0, 0, 0) without geometry.
std::array<std::array<double, 3>, 2> outline(const HostModel& model);
// Widens BOX (minimum and maximum corner; start from +infinity and
// -infinity) to take in SOLID's own points, its active surfaces' and its
// datum curves', moved by PLACEMENT.
void extendOutline(std::array<std::array<double, 3>, 2>& box, const Solid& solid, const Matrix4& placement);

// Renders MODEL shaded into WIDTH x HEIGHT RGB pixels (rows top down).
std::vector<uint8_t> renderShaded(const HostModel& model, int width, int height);

}  // namespace vexhost
