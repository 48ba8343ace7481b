#pragma once

// How the command's roads make their publisher. A road whose maker is
// missing tells the user that it is not available in this build.

#include <memory>
#include <string>

#include "addin/Publishers/DocumentPublisher.h"

using PublisherMaker = std::unique_ptr<DocumentPublisher> (*)(ProMdl model, const std::u16string& outputPath,
                                                              PublishOptions* options);

struct PublisherFactory {
    PublisherMaker part = nullptr;
    PublisherMaker assembly = nullptr;
    PublisherMaker drawing = nullptr;
};

// The makers in use (process-wide; tests may replace them).
PublisherFactory& Publishers();
