#include "addin/VexlonApp.h"

#include "addin/AddinModule.h"

CVexlonApp::CVexlonApp() : CWinApp(AddinModuleState()) {}

std::u16string CVexlonApp::GetResourceLibraryPath() {
    modulePath = AddinFolder();
    return modulePath + kResourceLibraryName;
}

BOOL CVexlonApp::InitInstance() {
    resourceLibrary = nullptr;
    const std::u16string path = GetResourceLibraryPath();
    resourceLibrary = LoadLibraryW(path.c_str());
    // A missing library does not stop the load: the texts are then empty.
    if (resourceLibrary) AfxSetResourceHandle(resourceLibrary);
    CWinApp::InitInstance();
    return 1;
}

int CVexlonApp::ExitInstance() {
    if (resourceLibrary) FreeLibrary(resourceLibrary);
    resourceLibrary = nullptr;
    return CWinApp::ExitInstance();
}

namespace {

// The run time's part: the one application object, started when the
// add-in is loaded and stopped when it is unloaded.
struct AppLifetime {
    AppLifetime() {
        GuardedCall(0, [] {
            ADDIN_MANAGE_STATE();
            return VexlonApp().InitInstance();
        });
    }
    ~AppLifetime() {
        GuardedCall(0, [] {
            ADDIN_MANAGE_STATE();
            return VexlonApp().ExitInstance();
        });
    }
};

}  // namespace

CVexlonApp& VexlonApp() {
    static CVexlonApp app;
    return app;
}

static AppLifetime appLifetime;
