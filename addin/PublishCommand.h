#pragma once

// The "PublishRVX" command: checks and saves the current model, proposes
// an output name and hands over to the road of the host's mode.

#include <string>

#include "platform/host/ProToolkit.h"
#include "platform/ui/UiMfc.h"

int OnPublishCommand(uiCmdCmdId command, void* value, void* data);
void PublishModelRoad(ProMdl model, const std::u16string& basePath);
void PublishDrawingRoad(ProMdl model, const std::u16string& basePath);

// Message box with string ID of the resource library, caption "Publish RVX",
// warning icon and one OK button; OWNER null for the command's own messages.
void ShowPublishMessage(UINT id, CWnd* owner);
