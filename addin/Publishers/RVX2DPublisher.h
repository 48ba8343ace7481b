#pragma once

// Publishes a drawing: one eSheet section per published sheet, holding the
// sheet's Y2D stream, a thumbnail the host prints, an object definition and
// sheet properties; after the last sheet the package is written.

#include <memory>
#include <string>
#include <vector>

#include "addin/Publishers/DocumentPublisher.h"
#include "addin/Publishers/SheetConverter.h"
#include "addin/dxf/DxfPainter.h"
#include "rvx/package/Resource.h"
#include "rvx/package/Section.h"


class CRVX2DPublisher : public DocumentPublisher {
public:
    // A sheet left out of the package: the other sheets are published.
    struct SheetFailure {
        int sheet = 0;         // host sheet number, from 1
        std::u16string file;   // the name the user knows the sheet's file by
        std::u16string reason;
    };

    // What a published sheet does not draw (NotDrawnText).
    struct SheetNotDrawn {
        int sheet = 0;
        std::u16string file;
        std::u16string counts;
    };

    CRVX2DPublisher(ProMdl model, const std::u16string& outputPath, PublishOptions* options);
    ~CRVX2DPublisher() override;

    // 0 after success; 1 after a failure, which it has shown (message 306).
    int PublishDoc() override;

    virtual void AddSheetProperties(RVXToolkit::RVXESheetSection& section);
    virtual RVXToolkit::RVXGraphicResource* AddY2DResource(RVXToolkit::RVXESheetSection& section,
                                                           std::unique_ptr<RVXToolkit::RVXGraphicResource> resource,
                                                           CSheetConverter& converter, int pass, bool currentOnly,
                                                           int currentSheet);
    virtual void AddThumbnailResource(RVXToolkit::RVXESheetSection& section, RVXToolkit::RVXGraphicResource* graphic,
                                      bool currentOnly, int pass);
    // Has the host print its current sheet as a JPEG; the file's path. WIDTH
    // and HEIGHT become the thumbnail's extents (100 x 100 when the print failed).
    virtual std::u16string PrintThumbnail(double& width, double& height, bool currentOnly, int pass);

    // The placement of the Y2D graphic on the sheet, 16 values row by row.
    void MakeY2DTransform(double transform[16]) const;

    // The sheets left out of the last PublishDoc, in sheet order, and why
    // it failed as a whole ("" when it did not). Both are told to the host
    // when PublishDoc ends.
    const std::vector<SheetFailure>& SheetFailures() const { return sheetFailures; }
    const std::u16string& FailureReason() const { return failureReason; }
    // What each sheet of the last PublishDoc does not draw, in sheet order;
    // told to the host when the publish succeeds.
    const std::vector<SheetNotDrawn>& SheetsNotDrawn() const { return sheetsNotDrawn; }

    double SheetWidth() const { return sheetWidth; }
    double SheetHeight() const { return sheetHeight; }

protected:
    // Leaves sheet SHEET out for REASON.
    void NoteSheetFailure(int sheet, const std::u16string& reason);

private:
    void PublishSheets();
    void ReportFailures();
    // The name the user knows sheet SHEET's file by ("" when the host cannot tell).
    std::u16string SheetFile(int sheet) const;
    // Adds RESOURCE to SECTION reading its bytes from the file at PATH.
    void AttachFile(RVXToolkit::RVXESheetSection& section, std::unique_ptr<RVXToolkit::RVXResource> resource,
                    const std::u16string& path, const char* function, RVXToolkit::RVXResource* parent);

    double sheetWidth = 0.0;
    double sheetHeight = 0.0;
    std::unique_ptr<CSheetConverter> sheetConverter;
    int paperUnits = 0;  // of the last sheet whose units the host told
    std::vector<SheetFailure> sheetFailures;
    std::vector<SheetNotDrawn> sheetsNotDrawn;
    std::u16string failureReason;
};

std::unique_ptr<DocumentPublisher> MakeRVX2DPublisher(ProMdl model, const std::u16string& outputPath,
                                                      PublishOptions* options);
