#pragma once

// The add-in's application object: loads the resource library that every
// dialog, icon and message text of the add-in comes from.

#include <string>

#include "platform/ui/UiMfc.h"

// File name of the resource library, beside the add-in.
constexpr const char16_t* kResourceLibraryName = u"RVXPublisherRes.dll";

class CVexlonApp : public CWinApp {
public:
    CVexlonApp();

    BOOL InitInstance() override;
    int ExitInstance() override;
    std::u16string GetResourceLibraryPath();

    HMODULE resourceLibrary = nullptr;
    std::u16string modulePath;
};

CVexlonApp& VexlonApp();
