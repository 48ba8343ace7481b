#pragma once

// Models held by the stand-in host for the 3D benchmarks, made in memory.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/HostSession.h"
#include "platform/host/Model3D.h"

// A torus part of AROUND x ACROSS quads (2 x AROUND x ACROSS triangles)
// with its normals, radii 100 and 30, in one surface of one feature.
inline std::shared_ptr<vexhost::HostModel> Torus(const std::string& name, int around, int across) {
    auto model = std::make_shared<vexhost::HostModel>();
    model->name = name;
    model->typeText = "PRT";
    model->directory = std::filesystem::temp_directory_path().string() + "/";
    model->solid = std::make_shared<vexhost::Solid>();
    vexhost::Feature mesh;
    mesh.id = 1;
    mesh.type = vexhost::kFeatureMesh;
    model->solid->features = {mesh};
    vexhost::Surface s;
    s.id = 10;
    s.feature = 1;
    const double big = 100.0, small = 30.0;
    for (int i = 0; i < around; ++i) {
        const double a = 2 * M_PI * i / around;
        for (int j = 0; j < across; ++j) {
            const double b = 2 * M_PI * j / across;
            s.points.insert(s.points.end(), {(big + small * std::cos(b)) * std::cos(a),
                                             (big + small * std::cos(b)) * std::sin(a), small * std::sin(b)});
            s.normals.insert(s.normals.end(), {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)});
        }
    }
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const int p = i * across + j, q = ((i + 1) % around) * across + j;
            const int r = ((i + 1) % around) * across + (j + 1) % across, t = i * across + (j + 1) % across;
            s.triangles.insert(s.triangles.end(), {p, q, r, p, r, t});
        }
    model->solid->surfaces = {s};
    return model;
}

// A component placing MODEL at X along the x axis.
inline vexhost::Feature Component(int id, std::shared_ptr<vexhost::HostModel> model, double x) {
    vexhost::Feature f;
    f.id = id;
    f.type = vexhost::kFeatureComponent;
    f.model = std::move(model);
    f.placement = vexhost::identityMatrix();
    f.placement[3] = {x, 0, 0, 1};
    return f;
}

// An assembly of COMPONENTS.
inline std::shared_ptr<vexhost::HostModel> Assembly(const std::string& name, std::vector<vexhost::Feature> components) {
    auto model = std::make_shared<vexhost::HostModel>();
    model->name = name;
    model->typeText = "ASM";
    model->directory = std::filesystem::temp_directory_path().string() + "/";
    model->solid = std::make_shared<vexhost::Solid>();
    model->solid->features = std::move(components);
    return model;
}
