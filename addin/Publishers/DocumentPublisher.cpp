/*
 * Holds the work shared by all publishers of one model. It keeps the progress window, a private
 * temporary folder made on first use, and a list of temporary files the publisher noted. The
 * destructor runs the cleanup in order, each step guarded so a failure does not stop the next. It
 * closes the progress window and, after a success, opens the result when asked. Then it deletes
 * the noted files, removes the temporary folder and activates the model's window again. Only files
 * that were noted are ever deleted.
 */
#include "addin/Publishers/DocumentPublisher.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "addin/AddinModule.h"
#include "addin/Publishers/ModelFileInfo.h"
#include "addin/Publishers/TemporaryNames.h"
#include "platform/text/WideText.h"
#include "rvx/package/writer/PackageWriter.h"
#include "rvxcore/RVXException.h"

DocumentPublisher::DocumentPublisher(ProMdl model, const std::u16string& outputPath, PublishOptions* options)
    : model(model), outputPath(outputPath), options(options) {
    ADDIN_MANAGE_STATE();
}

DocumentPublisher::~DocumentPublisher() {
    // The progress window goes first, before the result is opened.
    GuardedCall(0, [this] {
        if (progress) {
            progress->DestroyWindow();
            progress.reset();
        }
        return 0;
    });
    GuardedCall(0, [this] {
        if (succeeded && options && options->openAfterPublish)
            ShellExecuteW(nullptr, u"open", outputPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return 0;
    });
    GuardedCall(0, [this] {
        // Files are deleted before their folder is removed; for a drawing this may throw, and the
        // guard stops that here.
        DeleteTemporaryFiles();
        return 0;
    });
    temporaryFolder_.remove();
    GuardedCall(0, [this] {
        ProWindowId window = 0;
        if (ProMdlWindowGet(model, &window) == vexhost::kHostOk) ProWindowActivate(window);
        return 0;
    });
}

void DocumentPublisher::TellHostWhenPlaced(RVXToolkit::RVXPackageWriter& writer) const {
    // The lambda keeps its own copy of the output path.
    writer.setPlacedNotice([path = outputPath] { VexPublishPlacedNote(path.c_str()); });
}

void DocumentPublisher::ShowProgress() {
    // A second call replaces the earlier window, whose destructor destroys it.
    progress = std::make_unique<CProgressDlg>();
    progress->CreateProgressWindow(nullptr);
    progress->SetWindowText(u"Publish RVX File...");
}

void DocumentPublisher::UpdateProgress(int position) {
    if (!progress) return;
    // Unlike SetPos this pumps no messages; it forces an immediate repaint instead.
    progress->progressBar.SendMessage(PBM_SETPOS, static_cast<WPARAM>(position), 0);
    progress->UpdatePercent(position);
    progress->Invalidate(1);
    progress->UpdateWindow();
}

std::u16string DocumentPublisher::TemporaryFolder() {
    // The folder is made once and used again; if it cannot be made, an exception carries the
    // system's error text.
    if (temporaryFolder_.empty()) {
        temporaryFolder_ = RVXCore::RVXTempPath::CreateFolder("rvxpublish-");
        if (temporaryFolder_.empty()) {
            const std::u16string message = u"Failed to create a private folder for the temporary files: " +
                                           vexplatform::toUtf16(std::strerror(errno));
            RVX_THROW(RVXIOException, message.c_str(), "DocumentPublisher::TemporaryFolder");
        }
    }
    return vexplatform::toUtf16(temporaryFolder_.path()) + u"/";
}

std::u16string DocumentPublisher::TemporaryBasePath() {
    const std::u16string name = CModelFileInfo(model).GetName();
    // An empty name, or one with '/', would point outside the private folder, so it is refused.
    if (name.empty() || name.find(u'/') != std::u16string::npos)
        RVX_THROW(RVXIOException, u"The host gave no model name that can name a temporary file",
                  "DocumentPublisher::TemporaryBasePath");
    return TemporaryFolder() + name;
}

void DocumentPublisher::CloseProgress() {
    if (!progress) return;
    // The bar is shown at 99% before the window is destroyed.
    progress->SetPos(99);
    progress->DestroyWindow();
}

void DocumentPublisher::NoteTemporaryFile(const std::u16string& path) {
    // A path is stored once, however often it is noted.
    if (std::find(writtenFiles_.begin(), writtenFiles_.end(), path) == writtenFiles_.end())
        writtenFiles_.push_back(path);
}

// The names are matched without regard to case, as the road's own names
// differ in case from the ones cleaned up here (".jpg" and ".JPG").
void DocumentPublisher::DeleteIfWritten(const std::u16string& candidate) {
    for (auto it = writtenFiles_.begin(); it != writtenFiles_.end();) {
        if (EqualIgnoringCase(*it, candidate)) {
            ::unlink(vexplatform::toUtf8(*it).c_str());  // a missing file is no error
            // Every matching entry is removed, not just the first.
            it = writtenFiles_.erase(it);
        } else {
            ++it;
        }
    }
}

void DocumentPublisher::DeleteTemporaryFiles() {
    const CModelFileInfo info(model);
    const std::u16string type = info.GetType();
    if (type == u"ASM" || type == u"PRT") {
        // An output path with no '/' gives no folder, and nothing is deleted.
        const std::u16string folder = LastComponentCut(outputPath);
        if (folder.empty()) return;
        DeleteIfWritten(folder + u"model_y3d.log");
        const std::u16string fileName = outputPath.substr(folder.size());
        // The last four characters are replaced: "/out/a.rvx" leads to "/out/a.bmp".
        if (fileName.size() >= 4) DeleteIfWritten(folder + fileName.substr(0, fileName.size() - 4) + u".bmp");
    } else if (type == u"DRW") {
        // With no temporary folder made, no drawing file was written in it, so there is nothing to
        // delete.
        if (temporaryFolder_.empty()) return;
        const std::u16string base = TemporaryBasePath();
        int sheets = 0;
        ProDrawingSheetsCount(model, &sheets);
        // Sheets are counted from 1; a failed count leaves 0 and nothing is deleted.
        for (int i = 1; i <= sheets; ++i) {
            DeleteIfWritten(base + Radix25(i) + u".JPG");
            DeleteIfWritten(SheetDxfPath(base, i));
            DeleteIfWritten(SheetY2DPath(base, i));
        }
    }
}
