#pragma once

// Base of the publishers. A publisher lives for one command: PublishDoc
// does the work, the destructor what has to follow it (close the progress
// window, open the result when asked, delete the road's temporary files,
// give the focus back to the model's window).
//
// The temporary files of a publish live in a folder of their own, private
// to the user and made for this publish alone, so that two publishes of one
// model never meet and no file of the user's is ever written; the folder
// goes with the publisher, and with the process when it is interrupted.

#include <memory>
#include <string>
#include <vector>

#include "addin/ProgressDlg.h"
#include "addin/PublishOptions.h"
#include "platform/host/ProToolkit.h"
#include "rvxcore/win32/RVXTempName.h"

namespace RVXToolkit {
class RVXPackageWriter;
}

class DocumentPublisher {
public:
    DocumentPublisher(ProMdl model, const std::u16string& outputPath, PublishOptions* options);
    virtual ~DocumentPublisher();
    DocumentPublisher(const DocumentPublisher&) = delete;
    DocumentPublisher& operator=(const DocumentPublisher&) = delete;

    // The road; 0 on success.
    virtual int PublishDoc() = 0;

    ProMdl GetModel() const { return model; }
    PublishOptions* GetOptions() const { return options; }
    std::u16string GetOutputPath() const { return outputPath; }
    void SetSucceeded(bool flag) { succeeded = flag; }
    bool Succeeded() const { return succeeded; }

    void ShowProgress();
    void UpdateProgress(int position);
    // Sets the progress to 99 and closes its window; the destructor frees it.
    void CloseProgress();

    // Records a file this command had written. Only recorded files are
    // deleted by the clean-up, so a file of the user's that happens to
    // carry a temporary name is never touched.
    void NoteTemporaryFile(const std::u16string& path);

    // The private folder of this publish, made on first use (ending in '/');
    // RVXCore::RVXIOException when it cannot be made.
    std::u16string TemporaryFolder();
    // The private folder followed by the model's name: the start of the
    // names of the road's temporary files. RVXCore::RVXIOException when the
    // host tells no name that can serve.
    std::u16string TemporaryBasePath();

protected:
    // Has WRITER tell the host the moment its package is in place, so that
    // an interruption from then on does not count as a failed publish.
    void TellHostWhenPlaced(RVXToolkit::RVXPackageWriter& writer) const;

    ProMdl model;
    std::u16string outputPath;
    bool succeeded = false;
    PublishOptions* options;
    std::unique_ptr<CProgressDlg> progress;

private:
    void DeleteTemporaryFiles();
    void DeleteIfWritten(const std::u16string& candidate);

    std::vector<std::u16string> writtenFiles_;
    RVXCore::RVXTempPath temporaryFolder_;
};
