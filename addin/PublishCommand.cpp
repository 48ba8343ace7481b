/*
 * Handles the "PublishRVX" command. It saves the current model, takes its base path as the
 * proposed name and chooses the model road for parts and assemblies or the drawing road for
 * drawings. Each road checks that a publisher maker exists, asks for the target and options in the
 * save dialog, then builds a publisher and runs PublishDoc. The publisher is destroyed when
 * Publish returns, and its cleanup runs then. Every failure ends in a warning message box and no
 * publish.
 */
#include "addin/PublishCommand.h"

#include <memory>

#include "addin/AddinModule.h"
#include "addin/PublishDialogs.h"
#include "addin/ResourceIds.h"
#include "addin/Publishers/ModelFileInfo.h"
#include "addin/Publishers/PublisherFactory.h"

using namespace vexhost;

namespace {

// Values given to CPreviewFileDlg::road to choose which options dialog it opens.
constexpr int kModelRoad = 0;
constexpr int kDrawingRoad = 1;
constexpr const char16_t* kDefaultExtension = u"RVX File";
constexpr const char16_t* kFilter = u"RVX File (*.rvx)|*.RVX|All Files (*.*)|*.*||";

// Shows the save dialog of ROAD; fills OPTIONS and PATH and answers true after OK.
bool AskForTarget(int road, const std::u16string& basePath, PublishOptions& options, std::u16string& path) {
    // The base path is the file name proposed in the dialog.
    CPreviewFileDlg dialog(0, kDefaultExtension, basePath.c_str(), OFN_HIDEREADONLY, kFilter, nullptr);
    dialog.road = road;
    if (dialog.DoModal() != IDOK) return false;
    options = dialog.GetOptions();
    path = dialog.GetPathName();
    return true;
}

void Publish(PublisherMaker maker, ProMdl model, const std::u16string& path, PublishOptions& options) {
    if (!maker) {
        ShowPublishMessage(IDS_ROAD_NOT_AVAILABLE, nullptr);
        return;
    }
    // A maker may answer no publisher, and then nothing is published; the publisher is destroyed
    // on leaving this function.
    std::unique_ptr<DocumentPublisher> publisher = maker(model, path, &options);
    if (publisher) publisher->PublishDoc();
}

}  // namespace

void ShowPublishMessage(UINT id, CWnd* owner) {
    std::u16string text;
    AfxLoadString(id, text);
    // With no owner the box has no parent window.
    MessageBoxW(owner ? owner->m_hWnd : nullptr, text.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
}

int OnPublishCommand(uiCmdCmdId, void*, void*) {
    return GuardedCall(0, [] {
        ADDIN_MANAGE_STATE();
        ProMdl model = nullptr;
        if (ProMdlCurrentGet(&model) != kHostOk) {
            ShowPublishMessage(IDS_NO_CURRENT_MODEL, nullptr);
            return 0;
        }
        // The model is saved before anything is published; if the save fails, the publish is
        // stopped.
        if (ProMdlSave(model) != kHostOk) {
            ShowPublishMessage(IDS_SAVE_FAILED, nullptr);
            return 0;
        }
        const std::u16string basePath = CModelFileInfo(model).GetBasePath();
        ProMode mode = kModeNone;
        ProModeCurrentGet(&mode);
        if (mode == kModePart || mode == kModeAssembly) PublishModelRoad(model, basePath);
        else if (mode == kModeDrawing) PublishDrawingRoad(model, basePath);
        else ShowPublishMessage(IDS_WRONG_MODE, nullptr);
        // Answers 0 on every path.
        return 0;
    });
}

void PublishModelRoad(ProMdl model, const std::u16string& basePath) {
    ADDIN_MANAGE_STATE();
    const PublisherFactory& makers = Publishers();
    // Without a 3D publisher in this build there is nothing to ask the user for.
    if (!makers.part && !makers.assembly) {
        ShowPublishMessage(IDS_ROAD_NOT_AVAILABLE, nullptr);
        return;
    }
    PublishOptions options;
    std::u16string path;
    // Cancelling the dialog ends the road silently.
    if (!AskForTarget(kModelRoad, basePath, options, path)) return;
    ProMode mode = kModeNone;
    // The mode is read again after the dialog closes; a mode that is neither part nor assembly
    // publishes nothing.
    if (ProModeCurrentGet(&mode) != kHostOk) {
        ShowPublishMessage(IDS_NO_CURRENT_MODEL, nullptr);
        return;
    }
    // A mode whose maker is missing gets the "not available" message inside Publish.
    if (mode == kModePart) Publish(makers.part, model, path, options);
    else if (mode == kModeAssembly) Publish(makers.assembly, model, path, options);
}

void PublishDrawingRoad(ProMdl model, const std::u16string& basePath) {
    ADDIN_MANAGE_STATE();
    const PublisherFactory& makers = Publishers();
    if (!makers.drawing) {
        ShowPublishMessage(IDS_ROAD_NOT_AVAILABLE, nullptr);
        return;
    }
    PublishOptions options;
    std::u16string path;
    if (!AskForTarget(kDrawingRoad, basePath, options, path)) return;
    Publish(makers.drawing, model, path, options);
}
