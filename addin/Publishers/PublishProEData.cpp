/*
 * Holds one surface's tessellation in the flat arrays that shells read, and reads the model's own
 * appearance from the host. SetTessellation clears the holder and checks the counts and indices.
 * It then converts the host's double triples to floats and rewrites each triangle as a face-list
 * entry holding a count followed by the reversed indices. GetSurfaceData hands out pointers into
 * those vectors, which hold until the next SetTessellation or Clear. GetSurfaceColor stores the
 * appearance and whether the host had one.
 */
#include "addin/Publishers/PublishProEData.h"

#include <climits>

namespace {

template <typename T>
const T* OrNull(const std::vector<T>& values) {
    // An empty vector gives null, because data() of an empty vector has no defined value to hand
    // out.
    return values.empty() ? nullptr : values.data();
}

}  // namespace

CPublishProEData::CPublishProEData(ProMdl owner) : owner_(owner) {}

int CPublishProEData::GetSurfaceData(int* pointCount, const float** points, const float** normals,
                                     int* faceListLength, const int** faceList, const float** textureCoordinates) {
    if (pointCount) *pointCount = pointCount_;
    if (points) *points = OrNull(points_);
    if (normals) *normals = OrNull(normals_);
    if (faceListLength) *faceListLength = faceListLength_;
    if (faceList) *faceList = OrNull(faceList_);
    if (textureCoordinates) *textureCoordinates = OrNull(textureCoordinates_);
    return 0;
}

int CPublishProEData::GetSurfaceColor() {
    hasAppearance_ = prodb_get_surface_props(owner_, vexhost::kAppearanceModel, -1, &appearance_) == 1;
    return hasAppearance_ ? 0 : 1;
}

int CPublishProEData::SetTessellation(int triangleCount, int vertexCount, const double (*vertices)[3],
                                      const double (*normals)[3], const int (*triangles)[3], const double (*uv)[2]) {
    Clear();
    // INT_MAX / 4 bounds the count so that triangleCount * 4 below fits an int; a failed check
    // returns with the holder already cleared.
    if (triangleCount < 0 || vertexCount < 0 || triangleCount > INT_MAX / 4 ||
        (vertexCount > 0 && !vertices) || (triangleCount > 0 && !triangles))
        return 1;
    for (int t = 0; t < triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
            if (triangles[t][k] < 0 || triangles[t][k] >= vertexCount) return 1;
    const size_t n = static_cast<size_t>(vertexCount);
    points_.resize(n * 3);
    for (size_t i = 0; i < n * 3; ++i) points_[i] = static_cast<float>(vertices[i / 3][i % 3]);
    if (normals) {
        normals_.resize(n * 3);
        for (size_t i = 0; i < n * 3; ++i) normals_[i] = static_cast<float>(normals[i / 3][i % 3]);
    }
    if (uv) {
        // Texture coordinates are stored as triples with a zero third value, e.g. uv (0.5, 0.25)
        // becomes 0.5, 0.25, 0.
        textureCoordinates_.resize(n * 3);
        for (size_t i = 0; i < n; ++i) {
            textureCoordinates_[3 * i] = static_cast<float>(uv[i][0]);
            textureCoordinates_[3 * i + 1] = static_cast<float>(uv[i][1]);
            textureCoordinates_[3 * i + 2] = 0.0f;
        }
    }
    faceList_.resize(static_cast<size_t>(triangleCount) * 4);
    for (size_t t = 0; t < static_cast<size_t>(triangleCount); ++t) {
        int* f = &faceList_[4 * t];
        f[0] = 3;
        // Indices go in as c, b, a: host triangle (0, 1, 2) becomes the entry 3, 2, 1, 0.
        f[1] = triangles[t][2];
        f[2] = triangles[t][1];
        f[3] = triangles[t][0];
    }
    pointCount_ = vertexCount;
    faceListLength_ = triangleCount * 4;
    return 0;
}

void CPublishProEData::Clear() {
    // Assigning empty vectors gives their memory back.
    points_ = std::vector<float>();
    normals_ = std::vector<float>();
    textureCoordinates_ = std::vector<float>();
    faceList_ = std::vector<int>();
    pointCount_ = 0;
    faceListLength_ = 0;
}
