#pragma once

// A scripted host session, the user interface reset and captured, and a
// stub publisher for the roads.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "addin/AddinModule.h"
#include "addin/Publishers/DocumentPublisher.h"
#include "addin/Publishers/PublisherFactory.h"
#include "platform/host/HostSession.h"
#include "platform/text/WideText.h"
#include "platform/ui/UiInternal.h"
#include "platform/ui/UiScript.h"
#include "tests/testlib/TestSupport.h"

namespace addintest {

// The add-in's resource library (loaded at start-up).
HMODULE VexlonAppResources();

inline std::u16string u16(const std::string& text) { return vexplatform::toUtf16(text); }
inline std::string u8(const std::u16string& text) { return vexplatform::toUtf8(text); }

// Writes the files a drawing publish has the host write, notes them, and
// writes the package; or throws when told to.
class StubPublisher : public DocumentPublisher {
public:
    using DocumentPublisher::DocumentPublisher;
    int PublishDoc() override;

    static int made;
    static bool fail;
    static std::u16string lastPath;
    static PublishOptions lastOptions;
};

// A part or assembly model NAME of TYPE in FOLDER (ending in '/'), with an
// empty solid to fill.
std::shared_ptr<vexhost::HostModel> SolidModel(const std::string& folder, const std::string& name,
                                               const std::string& type, int version = 1);

std::unique_ptr<DocumentPublisher> MakeStub(ProMdl model, const std::u16string& path, PublishOptions* options);

class AddinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a model of TYPE named "plate" in the scratch folder, in SESSION
    // (default: the test's own).
    ProMdl open(const std::string& type, int sheets = 1, int current = 1, vexhost::HostSession* in = nullptr);
    std::vector<int> messageIds() const;
    std::string path(const std::string& name) const { return scratch.file(name); }

    vextest::ScratchDir scratch;
    // The temporary directory ($TMPDIR) while the test runs.
    vextest::ScratchDir tmp;
    vexhost::ScriptedSession session;
    std::ostringstream output;
    AFX_MAINTAIN_STATE addinState{AddinModuleState()};

private:
    std::string savedTmpdir;
    bool hadTmpdir = false;
};

}  // namespace addintest
