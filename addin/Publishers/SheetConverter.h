#pragma once

// Turns drawing sheets into Y2D stream files: the host exports a sheet as
// DXF into the publish's private folder, the DXF library loads it into a
// drawing held by a facade, and the Y2D file gets the stream header, units,
// view, clip viewport and the painted drawing.
//
// Sheets are numbered from 1. A pass E publishes host sheet S: the host's
// current sheet C when only the current sheet is published, else E.

#include <memory>
#include <string>
#include <vector>

#include "addin/Publishers/DrawingFacade.h"
#include "platform/host/ProToolkit.h"

class YT_Stream;

// Y2D logical units spread over the larger extent of a sheet.
constexpr double kSheetLogicalSpan = 2727300.041911;

// The scale from drawing to logical coordinates for a sheet of WIDTH x
// HEIGHT: the logical span over the larger extent. Zero when either extent
// cannot serve (zero, negative, not finite).
double SheetScale(double width, double height);

// What a painted sheet does not draw, as the host's line tells it: counts
// by kind, then hatch spline edges, dense hatch patterns, texts too small
// for the sheet and texts past the width scale, entities past the paint
// limit and the nesting limit and entities naming records past the table
// limits ("12 ELLIPSE, 3 POINT, 2 hatch spline edges"); empty when it draws
// everything.
std::string NotDrawnText(const dxf_left_out& leftOut);

class CSheetConverter {
public:
    // TEMPORARYBASE starts the names of the temporary files: a private
    // folder and the model's name.
    CSheetConverter(ProMdl model, const std::u16string& temporaryBase);
    ~CSheetConverter();
    CSheetConverter(const CSheetConverter&) = delete;
    CSheetConverter& operator=(const CSheetConverter&) = delete;

    // Makes sheet S current and has the host write it as DXF; the path.
    // When the host reports that it could not write the file, ExportError
    // tells so ("" after an export that succeeded).
    std::string ExportSheetToDXF(ProMdl model, int pass, bool currentOnly, int currentSheet);
    const std::string& ExportError() const { return exportError; }
    // Loads the DXF file as the drawing of PASS; false when it could not
    // be loaded (the pass then has no drawing, and LoadError tells why).
    bool LoadSheets(const std::string& dxfPath, int pass, bool currentOnly, int currentSheet);
    const std::string& LoadError() const { return loadError; }
    // Extents of the pass's drawing; 0.0 when the pass has none.
    double GetSheetWidth(int pass, bool currentOnly, int currentSheet) const;
    double GetSheetHeight(int pass, bool currentOnly, int currentSheet) const;
    std::u16string GetY2DFileName(int pass, bool currentOnly, int currentSheet) const;
    std::u16string GetDXFFileName(int pass, bool currentOnly, int currentSheet) const;
    // Writes the pass's Y2D file; false when it could not be written
    // completely (never throws).
    bool ConvertSheet(std::u16string& y2dPath, int pass, bool currentOnly, int currentSheet);
    // Throws the toolkit's result when the stream cannot be opened, set up
    // or closed.
    void WriteSheetY2D(const std::u16string& y2dPath, int pass, bool currentOnly, int currentSheet);
    static void SetUpY2DFile(YT_Stream& stream, double width, double height);
    // What the pass's sheet does not draw, after it was written
    // (NotDrawnText); empty when it draws everything or was not painted.
    std::string NotDrawn(int pass, bool currentOnly) const;

    // The host sheet a pass publishes.
    static int SheetOf(int pass, bool currentOnly, int currentSheet) { return currentOnly ? currentSheet : pass; }

private:
    // Opaque black and layer 14 "Gouraud Polylines", written with the first drawable.
    static void SetInitialAttributes(YT_Stream& stream);
    CDrawingFacade* FacadeOf(int pass, bool currentOnly) const;

    // One slot per pass (index pass - 1), null for a pass whose DXF did not load.
    std::vector<std::unique_ptr<CDrawingFacade>> facades;
    ProMdl model [[maybe_unused]];  // the drawing converted; the host calls take it as an argument
    std::u16string temporaryBase;
    std::string exportError;  // of the last ExportSheetToDXF
    std::string loadError;    // of the last LoadSheets that failed
};
