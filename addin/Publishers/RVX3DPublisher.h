#pragma once

// Publishes a part or an assembly: one eBody section holding the model's Y3D
// stream, a thumbnail the host renders, a bounding cube and three fixed
// properties. The publisher prepares the model (units, default view,
// tessellation tolerances, thumbnail), hands the root segment to a writer
// that walks the host model into segments, closes the model and has the
// package publisher write the package.
//
// A failed publish leaves nothing at the target (an earlier file there stays
// as it was) and tells the user, unless the walk told already why.

#include <functional>
#include <memory>
#include <string>

#include "addin/Publishers/DocumentPublisher.h"
#include "addin/Publishers/ModelGeometryWriter.h"
#include "rvx/publisher/impl/RVXPackagePublisher.h"
#include "rvx/publisher/model/Model.h"

class RVX3DPublisher : public DocumentPublisher, public CGeometryWriterSource {
public:
    RVX3DPublisher(ProMdl model, const std::u16string& outputPath, PublishOptions* options);
    ~RVX3DPublisher() override;

    // 0 when the package was written; 1 otherwise.
    int PublishDoc() override = 0;

    // Has the host render the thumbnail and adds it to the model; a failure
    // only leaves the thumbnail out. Always 0.
    virtual int AddThumbnailImage();
    // Has the host write the thumbnail file; its path, and its extents in
    // pixels (100 x 100). The host's result.
    virtual int WriteThumbnailFile(std::u16string& path, double& width, double& height);

    // Opens the model and writes what precedes the geometry; 0.
    int SetUpModel();
    // 0 mm, 1 cm, 2 m, 3 in, 4 ft; any other unit 1.
    int GetUnitsIndex();
    // The view "default", the bounding box and the tolerances; 0.
    int CreateDefaultView();
    // The fixed properties, the model's close and the package; 0 or 1.
    int FinishModel();

    RVXToolkit::RVXModel* GetRVXModel() override { return model3d.get(); }
    int GetTessellationTolerances(double& chord, double& angle) override;
    std::u16string TextureFolder() override { return TemporaryFolder(); }

    // Minimum x, y, z, then maximum x, y, z of the solid's outline.
    const float* GetBoundingBox() const { return boundingBox; }
    // The walk told the user why it stopped (no part, features unreadable):
    // a failed publish adds no message of its own.
    void NoteMessageShown() { messageShown = true; }
    // Why the last publish failed, "" when it did not.
    const std::u16string& FailureReason() const { return failureReason; }

    // The tolerances of QUALITY for a solid of VOLUME and AREA; CHORD and
    // ANGLE stay as they are for an unknown quality or values that are not
    // finite.
    static void ComputeTolerances(int quality, double volume, double area, double& chord, double& angle);
    // 1 / the view's scale: element [0][0] of the window matrix, else the
    // length of its first row, else 1.
    static double ViewScaleFactor(const ProMatrix matrix);
    // The thumbnail's file name: the last component of OUTPUTPATH with its
    // extension ".rvx" replaced by ".bmp".
    static std::u16string ThumbnailFileName(const std::u16string& outputPath);

protected:
    // The road shared by parts and assemblies: the root segment opened under
    // ROOTNAME (unnamed when null) and filled by WRITE.
    int PublishModel(const RVXCore::RVXString* rootName, const std::function<int(RVXToolkit::RVXSegment&)>& write);
    // Closes the model; throws what the model's close throws.
    virtual void CloseModel();

private:
    std::unique_ptr<RVXToolkit::RVXPackagePublisher> packagePublisher;
    std::unique_ptr<RVXToolkit::RVXModel> model3d;
    float boundingBox[6] = {0, 0, 0, 0, 0, 0};
    double chordTolerance = 0.1;
    double angleControl = 0.5;
    PublishOptions* options3d;
    bool messageShown = false;
    std::u16string failureReason;
};

class PartDocumentPublisher : public RVX3DPublisher {
public:
    using RVX3DPublisher::RVX3DPublisher;
    int PublishDoc() override;
};

class AssemblyDocumentPublisher : public RVX3DPublisher {
public:
    using RVX3DPublisher::RVX3DPublisher;
    int PublishDoc() override;
};

std::unique_ptr<DocumentPublisher> MakePartPublisher(ProMdl model, const std::u16string& outputPath,
                                                     PublishOptions* options);
std::unique_ptr<DocumentPublisher> MakeAssemblyPublisher(ProMdl model, const std::u16string& outputPath,
                                                         PublishOptions* options);
