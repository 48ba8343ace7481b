#pragma once

// The options of one publish, filled from the dialogs and read by the
// publishers.

#include <string>

#include "platform/text/WideText.h"

struct PublishOptions {
    std::u16string password;   // package password (3D road)
    int quality = 0;           // tessellation set 0, 1 or 2 (3D road)
    int checkA = 1;
    int checkB = 1;            // write object properties (3D road)
    int passwordEnabled = 0;
    int openAfterPublish = 1;  // open the result after a successful publish
    int allSheets = 1;         // 0: only the current sheet of a drawing

    PublishOptions() = default;
    PublishOptions(const PublishOptions&) = default;
    PublishOptions& operator=(const PublishOptions&) = default;
    ~PublishOptions() { vexplatform::wipe(password); }
};
