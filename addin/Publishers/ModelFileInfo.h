#pragma once

// A model's file data as the host reports it.

#include <string>

#include "platform/host/ProToolkit.h"

class CModelFileInfo {
public:
    explicit CModelFileInfo(ProMdl model);

    // Device (when the platform has one, followed by ":"), the directory
    // as the host gives it (ending in '/'), and the model's name without
    // type or version.
    std::u16string GetBasePath() const;
    // The model's name without type or version; empty when unknown.
    std::u16string GetName() const;
    // The model's type text: "PRT", "ASM", "DRW", ...; empty when unknown.
    std::u16string GetType() const;
    bool IsValid() const { return valid_; }

private:
    ProMdldata data_{};
    bool valid_ = false;
};
