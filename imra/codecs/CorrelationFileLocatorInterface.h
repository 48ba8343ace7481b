#pragma once

#include "imra/FileName.h"
#include "imra/StringBuffer.h"

namespace Imra {

class ImageFormatCodec;

// Finds the side files of an image (georeference and correlation files)
// and the images a container file names. Optional: the session owns the one
// installed; without one the codecs derive side-file names themselves.
class CorrelationFileLocatorInterface {
public:
    virtual ~CorrelationFileLocatorInterface() = default;
    // EXTENSION is a side-file extension such as ".res", ".tab" or "WLD";
    // true when a side file was found and SIDE_FILE filled.
    virtual bool find(ImageFormatCodec* codec, const FileSpecifier& image, const StringBuffer& extension,
                      FileSpecifier& sideFile) = 0;
    virtual bool findReferencedImage(ImageFormatCodec* codec, const FileSpecifier& container,
                                     const FileSpecifier& referenced, FileSpecifier& image) = 0;
};

}  // namespace Imra
