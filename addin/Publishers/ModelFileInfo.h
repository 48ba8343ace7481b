#pragma once

// A model's file data as the host reports it.

#include <string>

#include "platform/host/ProToolkit.h"

class CModelFileInfo {
public:
    explicit CModelFileInfo(ProMdl model);

    // The device (when the platform has one, followed by ":") and the
    // directory as the host gives it (ending in '/').
    std::u16string GetDirectory() const;
    // The model's file name with its type and version ("bolt.PRT.3").
    std::u16string GetVersionedFileName() const;
    // The model's name without type or version.
    std::u16string GetBaseName() const;
    // GetDirectory followed by GetBaseName.
    std::u16string GetBasePath() const;
    // The model's name without type or version; empty when unknown.
    std::u16string GetName() const;
    // The model's type text: "PRT", "ASM", "DRW", ...; empty when unknown.
    std::u16string GetType() const;
    bool IsValid() const { return valid_; }
    ProMdl GetModel() const { return model_; }

private:
    ProMdl model_;
    ProMdldata data_{};
    bool valid_ = false;
};
