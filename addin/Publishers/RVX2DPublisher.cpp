/*
 * Publishes a drawing to a package, one eSheet section per published sheet. PublishDoc clears the
 * last run's records and calls PublishSheets. On success it tells the host each sheet failure and
 * each not-drawn note; on an exception it sets the user's sheet back, reports and shows the
 * failure message. PublishSheets drives a converter that it makes once and keeps. Each pass
 * exports a sheet to DXF, loads it and reads its extents and units, then builds the section from
 * the Y2D stream, a printed thumbnail and an object definition. The extents and scale set per pass
 * feed MakeY2DTransform.
 */
#include "addin/Publishers/RVX2DPublisher.h"

#include <exception>
#include <new>

#include "addin/AddinModule.h"
#include "addin/PublishCommand.h"
#include "addin/Publishers/ModelFileInfo.h"
#include "addin/Publishers/TemporaryNames.h"
#include "addin/ResourceIds.h"
#include "platform/text/WideText.h"
#include "rvx/package/DefinedObject.h"
#include "rvx/package/ObjectDefinitionResource.h"
#include "rvx/package/Resource.h"
#include "rvx/package/Section.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/writer/PackageWriter.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXFile.h"
#include "rvxcore/RVXFileInputStream.h"
#include "rvxcore/RVXStreamFileDescriptor.h"

using RVXCore::RVXString;
using namespace RVXToolkit;

namespace {

// Thumbnail extents: as printed, and when the print failed.
constexpr double kPrintedWidth = 126.0, kPrintedHeight = 97.0, kUnprintedExtent = 100.0;
// Host sheet units codes and the paper units they give.
struct UnitsRow {
    int hostCode;
    int paperUnits;
};
// A host code missing from this table leaves paperUnits at its previous value.
constexpr UnitsRow kSheetUnits[] = {{vexhost::kSheetUnitsInches, 1}, {vexhost::kSheetUnitsMillimetres, 0}};

// Goes through c_str(), so the text stops at its first null character.
RVXString Wide(const std::u16string& text) { return RVXString(text.c_str()); }

[[noreturn]] void ThrowMemory(const char16_t* message, const char* function) {
    throw RVXCore::RVXMemoryException(message, function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
}

// Allocates with nothrow new, so a failed allocation becomes an RVXMemoryException naming FUNCTION
// instead of std::bad_alloc.
template <typename T, typename... Args>
std::unique_ptr<T> MakeOrThrow(const char* function, Args&&... args) {
    std::unique_ptr<T> made(new (std::nothrow) T(std::forward<Args>(args)...));
    if (!made) ThrowMemory(u"Failed to allocate resource", function);
    return made;
}

}  // namespace

CRVX2DPublisher::CRVX2DPublisher(ProMdl model, const std::u16string& outputPath, PublishOptions* options)
    : DocumentPublisher(model, outputPath, options) {}

CRVX2DPublisher::~CRVX2DPublisher() { sheetConverter.reset(); }

int CRVX2DPublisher::PublishDoc() {
    ADDIN_MANAGE_STATE();
    ShowProgress();
    int currentSheet = 1;
    // Read here so the failure path below can set the user's sheet back; PublishSheets restores it
    // itself on success.
    ProDrawingCurrentSheetGet(model, &currentSheet);
    // Clearing keeps a second PublishDoc from reporting the first one's records.
    sheetFailures.clear();
    sheetsNotDrawn.clear();
    failureReason.clear();
    try {
        PublishSheets();
        UpdateProgress(99);
        SetSucceeded(true);
        UpdateProgress(100);
        // Single-sheet failures are reported even after a successful publish, since the other
        // sheets went in.
        ReportFailures();
        for (const SheetNotDrawn& sheet : sheetsNotDrawn)
            VexSheetNotDrawnNote(sheet.sheet, sheet.file.c_str(), sheet.counts.c_str());
        return 0;
    } catch (const RVXCore::RVXException& e) {
        // This includes the exception thrown when no sheet at all could be read; exceptions of
        // neither type leave PublishDoc without the sheet being restored.
        failureReason = e.message;
    } catch (const std::exception& e) {
        failureReason = vexplatform::toUtf16(e.what());
    }
    // The user's sheet comes back even when the publish failed.
    ProDrawingCurrentSheetSet(model, currentSheet);
    ReportFailures();
    ShowPublishMessage(IDS_PUBLISH_2D_FAILED, nullptr);
    return 1;
}

std::u16string CRVX2DPublisher::SheetFile(int sheet) const {
    ProPath file = {0};
    // On a host error the buffer is emptied, so the caller gets "" and not partial text.
    if (VexSheetFileGet(model, sheet, file) != vexhost::kHostOk) file[0] = 0;
    return file;
}

void CRVX2DPublisher::NoteSheetFailure(int sheet, const std::u16string& reason) {
    sheetFailures.push_back(SheetFailure{sheet, SheetFile(sheet), reason});
}

void CRVX2DPublisher::ReportFailures() {
    for (const SheetFailure& failure : sheetFailures)
        VexPublishFailureNote(failure.sheet, failure.file.c_str(), failure.reason.c_str());
    // The whole-publish reason goes out as sheet 0 with an empty file name.
    if (!failureReason.empty()) VexPublishFailureNote(0, u"", failureReason.c_str());
}

void CRVX2DPublisher::PublishSheets() {
    // The writer lives only for this call; sections are handed to it by release() and written
    // once, after the loop.
    RVXPackageWriter writer(RVXCore::RVXFile(Wide(outputPath)), RVXString());
    TellHostWhenPlaced(writer);
    const RVXSource source(u"ProE drawing", u"RVXToolkit Samples", u"");
    UpdateProgress(10);

    int currentSheet = 1, sheets = 1;
    ProDrawingCurrentSheetGet(model, &currentSheet);
    ProDrawingSheetsCount(model, &sheets);
    // With allSheets 0 and two or more sheets, only the current sheet is published, in one pass; a
    // one-sheet drawing publishes its sheet either way. E.g. 5 sheets with allSheets 0 give 1
    // pass, and with allSheets 1 they give 5.
    const bool currentOnly = options->allSheets == 0 && sheets >= 2;
    const int passes = currentOnly ? 1 : sheets;
    int published = 0;

    for (int pass = 1; pass <= passes; ++pass) {
        // Made in the first pass and kept for later passes and later publishes; it works under the
        // temporary base path.
        if (!sheetConverter) sheetConverter = std::make_unique<CSheetConverter>(model, TemporaryBasePath());
        const int sheet = CSheetConverter::SheetOf(pass, currentOnly, currentSheet);
        const std::string dxfPath = sheetConverter->ExportSheetToDXF(model, pass, currentOnly, currentSheet);
        // Noted before the export is checked, so a file that a failed export left behind is noted
        // too.
        NoteTemporaryFile(sheetConverter->GetDXFFileName(pass, currentOnly, currentSheet));
        // A sheet that the host could not export, or whose drawing could not
        // be read, is left out; the others still publish. Never a blank sheet
        // in its place: whatever a failed export left behind is not read.
        const bool exported = sheetConverter->ExportError().empty();
        if (!exported || !sheetConverter->LoadSheets(dxfPath, pass, currentOnly, currentSheet)) {
            NoteSheetFailure(sheet, vexplatform::toUtf16(exported ? sheetConverter->LoadError()
                                                                  : sheetConverter->ExportError()));
            // A skipped sheet still advances progress, which runs from 10 to 90 across the passes:
            // pass 2 of 4 reaches 2 * 80 / 4 + 10 = 50.
            UpdateProgress(pass * 80 / passes + 10);
            continue;
        }
        sheetWidth = sheetConverter->GetSheetWidth(pass, currentOnly, currentSheet);
        sheetHeight = sheetConverter->GetSheetHeight(pass, currentOnly, currentSheet);
        // A zero, negative or NaN scale fails the !(> 0) test and aborts the whole publish, not
        // just this sheet.
        drawingScale = SheetScale(sheetWidth, sheetHeight);
        if (!(drawingScale > 0))
            RVX_THROW(RVXInvalidArgumentException, u"Sheet extents cannot serve as a scale",
                      "CRVX2DPublisher::PublishDoc");

        ProDrawingSheetInfo info{};
        // When the host cannot tell the units, paperUnits keeps the previous sheet's value, 0 at
        // first.
        if (ProDrawingSheetInfoGet(model, sheet, &info) == vexhost::kHostOk)
            for (const UnitsRow& row : kSheetUnits)
                if (row.hostCode == info.units) paperUnits = row.paperUnits;
        const double clip[4] = {0, 0, sheetWidth, sheetHeight};
        const RVXPaper paper(sheetWidth, sheetHeight, paperUnits, 0xffffff, clip, true);
        const std::u16string title = u"Sheet:" + vexplatform::toUtf16(std::to_string(sheet));
        auto section = MakeOrThrow<RVXESheetSection>("CRVX2DPublisher::PublishDoc", Wide(title), RVXString(u"123"),
                                                     static_cast<double>(pass), &source, 0xff00ffu, &paper);
        AddSheetProperties(*section);
        auto resource = MakeOrThrow<RVXGraphicResource>(
            "CRVX2DPublisher::PublishDoc", RVXString(u"Zovidovazi"), RVXString(u"2d streaming graphics"),
            RVXString(u"application/x-y2d"), RVXString(u"Norvalen, Inc."), RVXString(u"Zovidovazi Sample"),
            RVXString(), RVXString());
        // Midway progress for the pass: pass 1 of 2 gives (80 - 40) / 2 + 10 = 30.
        UpdateProgress((pass * 80 - 40) / passes + 10);
        // The returned pointer stays usable after ownership moves, and becomes the parent of the
        // thumbnail and the object definition.
        RVXGraphicResource* graphic =
            AddY2DResource(*section, std::move(resource), *sheetConverter, pass, currentOnly, currentSheet);
        const std::string notDrawn = sheetConverter->NotDrawn(pass, currentOnly);
        if (!notDrawn.empty())
            sheetsNotDrawn.push_back(SheetNotDrawn{sheet, SheetFile(sheet), vexplatform::toUtf16(notDrawn)});
        AddThumbnailResource(*section, graphic, currentOnly, pass);

        // The instance comes from object; the definition gets the instance first, and then takes
        // object itself by release().
        auto object = std::make_unique<RVXDefinedObject>(RVXString());
        RVXDefinedObjectInstance* instance = object->instance(RVXString(u"1"));
        instance->addProperty(new RVXProperty(u"vendor", u"abc manu", u"vendors", RVXString(), RVXString()), true);
        auto definition = std::make_unique<RVXObjectDefinitionResource>(RVXString(u"PageObjectDefinition"),
                                                                          RVXString(u"object definition"));
        definition->addInstance(instance, 0);
        definition->addObject(object.release(), 0);
        section->addResource(definition.release(), true, true, true, graphic);

        // The same manifest property is added again on every published pass.
        writer.getManifestProperties().addProperty(
            new RVXProperty(u"Package Property Name", u"Package Property Value", u"Package Property Category",
                            RVXString(), RVXString()),
            true);
        writer.addSection(section.release());
        ++published;
        UpdateProgress(pass * 80 / passes + 10);
    }
    // The publish fails only when every sheet was left out; PublishDoc still reports each sheet's
    // reason.
    if (published == 0)
        RVX_THROW(RVXIOException, u"No sheet of the drawing could be read", "CRVX2DPublisher::PublishDoc");
    writer.write(u"Norvalen", u"SimpleESheetWriter", RVXString(), u"Norvalen", u"7.0.1.155", 9);
    // Puts back the sheet that was current when publishing began.
    ProDrawingCurrentSheetSet(model, currentSheet);
}

void CRVX2DPublisher::AddSheetProperties(RVXESheetSection& section) {
    // Each property is built on the stack and passed with false, unlike the heap-built properties
    // elsewhere, which are passed with true.
    static const char16_t* const kProperties[][2] = {
        {u"Author", u"KVB"}, {u"Authority", u"KVB"}, {u"Design Status", u"WorkInProgress"}};
    for (const auto& p : kProperties) {
        RVXProperty property(p[0], p[1], RVXString(), RVXString(), RVXString());
        section.addProperty(&property, false);
    }
}

void CRVX2DPublisher::MakeY2DTransform(double transform[16]) const {
    // The scale is uniform and taken from the longer side: a 420 x 297 sheet gives s = 420 /
    // 3000000 = 0.00014. The translation row is a quarter of each extent times drawingScale.
    const double s = (sheetWidth > sheetHeight ? sheetWidth : sheetHeight) / 3000000;
    const double values[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0,
                               drawingScale * sheetWidth * 0.25, drawingScale * sheetHeight * 0.25, 0, 1};
    for (int i = 0; i < 16; ++i) transform[i] = values[i];
}

RVXGraphicResource* CRVX2DPublisher::AddY2DResource(RVXESheetSection& section,
                                                    std::unique_ptr<RVXGraphicResource> resource,
                                                    CSheetConverter& converter, int pass, bool currentOnly,
                                                    int currentSheet) {
    double transform[16];
    MakeY2DTransform(transform);
    const double clip[4] = {0, 0, sheetWidth, sheetHeight};
    resource->setGraphicAttributes(transform, nullptr, clip, true, 0, 0, 0);
    std::u16string y2dPath;
    // ConvertSheet fills y2dPath; its file is noted before the result is checked, so a partial
    // file is noted as well.
    const bool written = converter.ConvertSheet(y2dPath, pass, currentOnly, currentSheet);
    NoteTemporaryFile(converter.GetY2DFileName(pass, currentOnly, currentSheet));
    if (!written)
        RVX_THROW(RVXIOException, u"Failed to write the sheet's stream", "CRVX2DPublisher::AddY2DResource");
    // Taken before the move, so the caller can still reach the resource once the section owns it.
    RVXGraphicResource* graphic = resource.get();
    AttachFile(section, std::move(resource), y2dPath, "CRVX2DPublisher::AddY2DResource", nullptr);
    return graphic;
}

void CRVX2DPublisher::AddThumbnailResource(RVXESheetSection& section, RVXGraphicResource* graphic, bool currentOnly,
                                           int pass) {
    auto resource = MakeOrThrow<RVXImageResource>("CRVX2DPublisher::AddThumbnailResource",
                                                  RVXString(u"Zovidovazi Thumbnail"), RVXString(u"thumbnail"),
                                                  RVXString(u"image/jpeg"), RVXString(), RVXString(), RVXString(),
                                                  RVXString());
    // These are only starting values; PrintThumbnail sets both in every case.
    double width = kUnprintedExtent, height = kUnprintedExtent;
    const std::u16string path = PrintThumbnail(width, height, currentOnly, pass);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double extents[4] = {0, 0, width, height};
    resource->setGraphicAttributes(identity, extents, nullptr, true, 0, 0, 0);
    resource->setImageAttributes(24, false, false, 0, nullptr);
    AttachFile(section, std::move(resource), path, "CRVX2DPublisher::AddThumbnailResource", graphic);
}

std::u16string CRVX2DPublisher::PrintThumbnail(double& width, double& height, bool, int pass) {
    // The path depends only on the temporary base and the pass.
    const std::u16string path = SheetThumbnailPath(TemporaryBasePath(), pass);
    ProPrintPrinterOpts printer{};
    // The count is in char16_t units, not bytes.
    vexplatform::copyToBuffer(u"JPEG", printer.device_type, sizeof printer.device_type / sizeof(char16_t));
    printer.values[0] = 0;
    printer.values[1] = 1;
    vexplatform::copyToBuffer(path, printer.output_file, PRO_PATH_SIZE);
    vexplatform::copyToBuffer(u"windows_print_manager", printer.manager, PRO_NAME_SIZE);
    vexplatform::copyToBuffer(u"table.pnt", printer.pen_table, PRO_PATH_SIZE);
    printer.width = printer.height = 110.0;
    printer.offset = -1.0;
    printer.flags[0] = printer.flags[1] = 1;
    ProPrintMdlOpts modelOptions{};
    modelOptions.model = model;
    const int modelValues[6] = {3, 1, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) modelOptions.values[i] = modelValues[i];
    ProPrintPlacementOpts placement{};
    placement.scale = 0.13;
    placement.factors[0] = placement.factors[1] = 1.0;
    placement.flags[0] = placement.flags[1] = 1;

    ProWindowId window = 0;
    ProMdlWindowGet(model, &window);
    // Only a successful print is noted and gets 126 x 97 extents; otherwise the extents are 100 x
    // 100, and the path is still returned and attached.
    if (ProPrintExecute(window, &printer, &modelOptions, &placement) == vexhost::kHostOk) {
        NoteTemporaryFile(path);
        width = kPrintedWidth;
        height = kPrintedHeight;
    } else {
        width = height = kUnprintedExtent;
    }
    return path;
}

void CRVX2DPublisher::AttachFile(RVXESheetSection& section, std::unique_ptr<RVXResource> resource,
                                 const std::u16string& path, const char* function, RVXResource* parent) {
    // A failed nothrow allocation is turned into an RVXMemoryException naming FUNCTION.
    std::unique_ptr<RVXCore::RVXStreamFileDescriptor> descriptor(
        new (std::nothrow) RVXCore::RVXStreamFileDescriptor(RVXCore::RVXFile(Wide(path)), RVXString(u"rb")));
    if (!descriptor) ThrowMemory(u"Failed to allocate file descriptor", function);
    std::unique_ptr<RVXCore::RVXFileInputStream> stream(new (std::nothrow) RVXCore::RVXFileInputStream());
    if (!stream) ThrowMemory(u"Failed to allocate file stream", function);
    descriptor->open();
    // Ownership passes by release() from the descriptor to the stream, from the stream to the
    // resource, and from the resource to the section.
    stream->attach(descriptor.release(), true);
    resource->attachInputStream(stream.release(), 0);
    section.addResource(resource.release(), true, true, true, parent);
}

// This is the drawing maker that Publishers() installs.
std::unique_ptr<DocumentPublisher> MakeRVX2DPublisher(ProMdl model, const std::u16string& outputPath,
                                                      PublishOptions* options) {
    return std::make_unique<CRVX2DPublisher>(model, outputPath, options);
}
