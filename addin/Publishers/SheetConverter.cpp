/*
 * Converts one drawing sheet per pass into a Y2D file through three calls that must come in order.
 * ExportSheetToDXF has the host write the sheet as DXF. LoadSheets loads that file into a facade
 * kept in the slot of its pass. ConvertSheet then writes the Y2D file from that facade's extents
 * and painting. The facades vector is the state these calls share, and each slot lives until it is
 * reloaded or the converter is destroyed. Toolkit errors are thrown as YT_Result values by Check
 * and turned into false by ConvertSheet.
 */
#include "addin/Publishers/SheetConverter.h"

#include <algorithm>
#include <cmath>

#include "addin/Publishers/TemporaryNames.h"
#include "platform/text/WideText.h"
#include "y2d/YT_Stream.h"

#include "y2d/YT_Color.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Units.h"
#include "y2d/YT_View.h"
#include "y2d/YT_Viewport.h"

namespace {

// Host configuration options of the DXF export.
constexpr const char16_t* kEnhancedEntities = u"intf2d_out_enhanced_ents";
constexpr const char16_t* kStrokeText = u"dxf_out_stroke_text";

// Translation of the units transform along the larger extent.
constexpr double kUnitsOffset = 5.368709118;

// Every stream step goes through here, so the first result that is not Ok aborts the whole Y2D
// write.
void Check(YT_Result::Enum result) {
    if (result != YT_Result::Ok) throw result;
}

}  // namespace

// Example: a 420 x 297 sheet gives 2727300.041911 / 420, about 6493.57 logical units per drawing
// unit; the test rejects NaN, infinities and non-positive extents before the division is made.
double SheetScale(double width, double height) {
    const double larger = width > height ? width : height;
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return 0.0;
    return kSheetLogicalSpan / larger;
}

std::string NotDrawnText(const dxf_left_out& leftOut) {
    std::string text;
    // Zero counts add nothing, so a report whose counts are all zero gives the empty string.
    auto add = [&](uint64_t count, const std::string& what) {
        if (count == 0) return;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + what;
    };
    // Per-kind counts come first, in the container's order, each followed by the kind's own name.
    for (const auto& kind : leftOut.kinds) add(kind.second, kind.first);
    add(leftOut.hatch_spline_edges, leftOut.hatch_spline_edges == 1 ? "hatch spline edge" : "hatch spline edges");
    add(leftOut.dense_hatch_patterns,
        leftOut.dense_hatch_patterns == 1 ? "dense hatch pattern" : "dense hatch patterns");
    add(leftOut.texts_too_small,
        leftOut.texts_too_small == 1 ? "text too small for the sheet" : "texts too small for the sheet");
    add(leftOut.texts_past_width_scale,
        leftOut.texts_past_width_scale == 1 ? "text past the width scale" : "texts past the width scale");
    add(leftOut.past_paint_limit, "past the paint limit");
    add(leftOut.past_nesting_limit, "past the nesting limit");
    add(leftOut.past_largest_double, "past the largest double");
    add(leftOut.past_table_limits, "past the table limits");
    return text;
}

CSheetConverter::CSheetConverter(ProMdl model, const std::u16string& temporaryBase)
    : model(model), temporaryBase(temporaryBase) {}

CSheetConverter::~CSheetConverter() {
    for (auto& facade : facades)
        if (facade) facade->Destroy();
}

std::u16string CSheetConverter::GetDXFFileName(int pass, bool currentOnly, int currentSheet) const {
    return SheetDxfPath(temporaryBase, SheetOf(pass, currentOnly, currentSheet));
}

std::u16string CSheetConverter::GetY2DFileName(int pass, bool currentOnly, int currentSheet) const {
    return SheetY2DPath(temporaryBase, SheetOf(pass, currentOnly, currentSheet));
}

std::string CSheetConverter::ExportSheetToDXF(ProMdl drawing, int pass, bool currentOnly, int currentSheet) {
    ProDrawingCurrentSheetSet(drawing, SheetOf(pass, currentOnly, currentSheet));
    const std::u16string path = GetDXFFileName(pass, currentOnly, currentSheet);
    // Only the enhanced-entities option is saved and put back after the write, whatever the write
    // returned; stroke text stays set to Yes.
    ProLine kept = {0};
    ProConfigoptGet(kEnhancedEntities, kept);
    ProConfigoptSet(kEnhancedEntities, u"NONE");
    ProConfigoptSet(kStrokeText, u"Yes");
    const ProError written = ProOutputFileWrite(drawing, path.c_str(), vexhost::kOutputDxf, 0, 0, 0, 0);
    ProConfigoptSet(kEnhancedEntities, kept);
    // Cleared on success so an earlier failure is not reported again; the path is returned even
    // when the write failed.
    exportError = written == vexhost::kHostOk
                      ? std::string()
                      : "the host could not export the sheet as DXF (error " + std::to_string(written) + ")";
    return vexplatform::toUtf8(path);
}

// The slot of PASS is emptied before the new load, so a failed load leaves that pass with no
// drawing; for example, pass 3 with one slot grows the vector to three and fills index 2.
bool CSheetConverter::LoadSheets(const std::string& dxfPath, int pass, bool, int) {
    if (pass < 1) return false;
    if (facades.size() < static_cast<size_t>(pass)) facades.resize(static_cast<size_t>(pass));
    auto& slot = facades[static_cast<size_t>(pass) - 1];
    if (slot) slot->Destroy();
    slot.reset();
    auto facade = std::make_unique<CDrawingFacade>();
    loadError.clear();
    if (!facade->Create()) {
        loadError = "no drawing could be made to load the sheet into";
        return false;
    }
    if (!facade->Load(dxfPath.c_str())) {
        loadError = facade->LoadError();
        // A facade that was created but did not load is Destroyed before the unique_ptr frees it,
        // as the destructor does for the loaded ones.
        facade->Destroy();
        return false;
    }
    slot = std::move(facade);
    return true;
}

// With currentOnly set, slot 1 is read whatever the pass is; an index outside the vector gives
// null.
CDrawingFacade* CSheetConverter::FacadeOf(int pass, bool currentOnly) const {
    const int index = currentOnly ? 1 : pass;
    if (index < 1 || static_cast<size_t>(index) > facades.size()) return nullptr;
    return facades[static_cast<size_t>(index) - 1].get();
}

double CSheetConverter::GetSheetWidth(int pass, bool currentOnly, int) const {
    const CDrawingFacade* facade = FacadeOf(pass, currentOnly);
    return facade ? facade->GetWidth() : 0.0;
}

double CSheetConverter::GetSheetHeight(int pass, bool currentOnly, int) const {
    const CDrawingFacade* facade = FacadeOf(pass, currentOnly);
    return facade ? facade->GetHeight() : 0.0;
}

bool CSheetConverter::ConvertSheet(std::u16string& y2dPath, int pass, bool currentOnly, int currentSheet) {
    try {
        // The path is set before writing, so the caller has it even when false is returned.
        y2dPath = GetY2DFileName(pass, currentOnly, currentSheet);
        WriteSheetY2D(std::u16string(y2dPath), pass, currentOnly, currentSheet);
        return true;
    } catch (...) {
        return false;
    }
}

void CSheetConverter::WriteSheetY2D(const std::u16string& y2dPath, int pass, bool currentOnly, int currentSheet) {
    CDrawingFacade* facade = FacadeOf(pass, currentOnly);
    YT_Stream stream;
    stream.set_filename(y2dPath.c_str());
    stream.set_file_mode(YT_Stream::Write);
    Check(stream.open());
    SetInitialAttributes(stream);
    // A pass with no facade reads 0.0 extents, so SetUpY2DFile throws Bad_Data and nothing is
    // painted.
    const double height = GetSheetHeight(pass, currentOnly, currentSheet);
    const double width = GetSheetWidth(pass, currentOnly, currentSheet);
    SetUpY2DFile(stream, width, height);
    // A paint that fails is thrown as Not_For_This_Object, so ConvertSheet reports false.
    if (facade && !facade->Paint(&stream)) Check(YT_Result::Not_For_This_Object);
    Check(stream.close());
}

std::string CSheetConverter::NotDrawn(int pass, bool currentOnly) const {
    const CDrawingFacade* facade = FacadeOf(pass, currentOnly);
    dxf_left_out leftOut;
    return facade && facade->LeftOut(leftOut) ? NotDrawnText(leftOut) : std::string();
}

void CSheetConverter::SetInitialAttributes(YT_Stream& stream) {
    Check(stream.desired_state.store(YT_Color(0xFF000000u, YT_Color::No_Mapping)));
    Check(stream.desired_state.store(YT_Layer(stream, 14, u"Gouraud Polylines")));
}

// Scale sits on the diagonal and the translation in elements 12 and 13: for 420 x 297 the scale is
// about 6493.57, the x offset 5.368709118 and the y offset 5.368709118 * 297 / 420, about 3.7964.
void CSheetConverter::SetUpY2DFile(YT_Stream& stream, double width, double height) {
    const double scale = SheetScale(width, height);
    if (!(scale > 0)) Check(YT_Result::Bad_Data);
    const double larger = width > height ? width : height;
    // The translation along an axis of EXTENT: the offset times the extent,
    // over the larger one; divided first where that product passes the
    // largest double (a sheet wider than some 3e307 units).
    const auto offset = [&](double extent) {
        const double product = kUnitsOffset * extent / larger;
        return std::isfinite(product) ? product : kUnitsOffset * (extent / larger);
    };
    const double transform[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, offset(width), offset(height), 0, 1};
    YT_Matrix_4x4 matrix;
    matrix.assign(transform);
    YT_Units units(matrix, YT_Dual_String(u"mm"));
    Check(units.write(stream));
    // The view spans the logical images of the sheet's corners; min and max put them in order, so
    // the clip contour walks the rectangle corner by corner whichever direction the transform
    // gives.
    const YT_Logical_Point low = units.transform_to_logical(0, 0);
    const YT_Logical_Point high = units.transform_to_logical(width, height);
    YT_View view(low.m_x, low.m_y, high.m_x, high.m_y);
    Check(view.write(stream));
    const int32_t minX = std::min(low.m_x, high.m_x), maxX = std::max(low.m_x, high.m_x);
    const int32_t minY = std::min(low.m_y, high.m_y), maxY = std::max(low.m_y, high.m_y);
    const YT_Logical_Point corners[4] = {{minX, minY}, {minX, maxY}, {maxX, maxY}, {maxX, minY}};
    YT_Contour contour(stream, 4, corners);
    Check(stream.desired_state.store(YT_Viewport(stream, YT_Dual_String(u"Clip"), contour, 0)));
}
