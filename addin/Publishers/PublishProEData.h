#pragma once

// One surface's host tessellation as shell arrays: floats for points,
// normals and texture coordinates, and a face list of 3, c, b, a per host
// triangle (a, b, c): the shells wind the other way round.

#include <vector>

#include "platform/host/ProToolkit.h"

class IPublishDataExtracte {
public:
    virtual ~IPublishDataExtracte() = default;
    // The shell arrays; a pointer is null when the array is empty.
    virtual int GetSurfaceData(int* pointCount, const float** points, const float** normals, int* faceListLength,
                               const int** faceList, const float** textureCoordinates) = 0;
    // Reads the model's own appearance; 0 when it has one.
    virtual int GetSurfaceColor() = 0;
};

class CPublishProEData : public IPublishDataExtracte {
public:
    explicit CPublishProEData(ProMdl owner);

    int GetSurfaceData(int* pointCount, const float** points, const float** normals, int* faceListLength,
                       const int** faceList, const float** textureCoordinates) override;
    int GetSurfaceColor() override;

    // Replaces the arrays with the host's tessellation (NORMALS and UV may
    // be null); 1, leaving the holder empty, when the counts are negative,
    // the face list would pass a 32-bit length or a triangle names a
    // vertex that is not there.
    int SetTessellation(int triangleCount, int vertexCount, const double (*vertices)[3], const double (*normals)[3],
                        const int (*triangles)[3], const double (*uv)[2]);
    void Clear();

    int PointCount() const { return pointCount_; }
    int FaceListLength() const { return faceListLength_; }
    const std::vector<float>& Points() const { return points_; }
    const std::vector<float>& Normals() const { return normals_; }
    const std::vector<float>& TextureCoordinates() const { return textureCoordinates_; }
    const std::vector<int>& FaceList() const { return faceList_; }
    bool HasAppearance() const { return hasAppearance_; }
    const Pro_surf_props& Appearance() const { return appearance_; }

private:
    ProMdl owner_;
    int pointCount_ = 0;
    int faceListLength_ = 0;
    std::vector<int> faceList_;
    std::vector<float> points_;
    std::vector<float> normals_;
    std::vector<float> textureCoordinates_;
    bool hasAppearance_ = false;
    Pro_surf_props appearance_{};
};
