#pragma once

// Where the host enters the add-in: the two exports, the command's
// registration, and the callbacks that keep the command available only
// while the active window shows a part, an assembly or a drawing.

#include <string>

#include "platform/host/ProToolkit.h"
#include "platform/ui/UiWindows.h"

#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

ADDIN_EXPORT int user_initialize(int argc, char** argv, const char* version, const char* build, char16_t* errorText);
ADDIN_EXPORT int user_terminate(void);

// Registration state (host user-interface thread only).
extern uiCmdCmdId publishCommandId;
extern uiCmdAccessId accessFunctionId;
extern bool commandAvailable;
extern std::u16string messageFileName;

// Name of the command's icon file in the add-in's "resource" folder.
constexpr const char* kCommandIconFile = "publishrvx.gif";

uiCmdAccessState CommandAccessAvailable(uiCmdAccessMode mode);
uiCmdAccessState CommandAccessUnavailable(uiCmdAccessMode mode);
ProError OnHostModeChange(void);
ProError OnHostWindowChange(void);
int OnWindowCloseBracket(uiCmdCmdId command, void* value, int entering, void** data);
int OnWindowActivateBracket(uiCmdCmdId command, void* value, int entering, void** data);
HWND FindHostMainWindow();
void RefreshHostMainWindow();
