/*
 * Holds a camera as plain values: position, target and up as three-float arrays, a two-float field
 * and an integer projection code. Each setter replaces one whole member and each getter returns a
 * copy, with no checks and no derived values.
 */
#pragma once

// A camera value: position, target and up vector, the field (width and
// height) and the projection code.

#include <array>
#include <cstdint>

class Y3DCamera {
public:
    Y3DCamera() = default;
    Y3DCamera(const Y3DCamera&) = default;
    Y3DCamera& operator=(const Y3DCamera&) = default;
    virtual ~Y3DCamera() = default;

    void setPosition(float x, float y, float z) { position_ = {x, y, z}; }
    void setTarget(float x, float y, float z) { target_ = {x, y, z}; }
    void setUpVector(float x, float y, float z) { up_ = {x, y, z}; }
    void setField(float width, float height) { field_ = {width, height}; }
    void setProjection(int32_t projection) { projection_ = projection; }

    std::array<float, 3> getPosition() const { return position_; }
    std::array<float, 3> getTarget() const { return target_; }
    std::array<float, 3> getUpVector() const { return up_; }
    std::array<float, 2> getField() const { return field_; }
    int32_t getProjection() const { return projection_; }

private:
    std::array<float, 3> position_ = {};
    std::array<float, 3> target_ = {};
    std::array<float, 3> up_ = {};
    std::array<float, 2> field_ = {};
    // Every other member starts at zero, so a default camera has only this member set, to 1.
    int32_t projection_ = 1;
};
