/*
 * Finds and names the side file that holds an image's correlation, beside the image or through the
 * installed locator, and works out where a written side file goes. Each of the five value setters
 * forwards to the base correlation and then sets the valid flag when the object was made with
 * setsMarkValid, so a writer becomes valid once any value is given. The iterator builds world and
 * resource correlations for writing, and world, resource and tab correlations for reading, handing
 * each to addEntry.
 */
#include "imra/codecs/ExternalCorrelation.h"

#include <cctype>

#include "imra/IMRAException.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CorrelationFileLocatorInterface.h"
#include "imra/codecs/SideFileText.h"

namespace Imra {

namespace {

// Each character is passed as unsigned char, so bytes above 127 never reach toupper or tolower as
// negative values.
std::string withCase(const std::string& text, int (*change)(int)) {
    std::string changed = text;
    for (char& c : changed)
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return changed;
}

bool isReadable(const std::string& path) {
    CodecFile file;
    return file.openRead(path);
}

}  // namespace

// Splits at the last slash, then at the last dot; a dot at or past the name's start counts, so
// "maps/v1.0/area" gives folder "maps/v1.0/", name "area" and no extension, while "a/map.tif"
// gives "a/", "map", ".tif". The folder keeps its slash, so folder + name + extension rebuilds the
// path.
SidePath splitSidePath(const std::string& path) {
    SidePath parts;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, nameStart);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot >= nameStart) {
        parts.name = path.substr(nameStart, dot - nameStart);
        parts.extension = path.substr(dot);
    } else {
        parts.name = path.substr(nameStart);
    }
    return parts;
}

FormatCodecExternalCorrelation::FormatCodecExternalCorrelation(int32_t nameId, bool setsMarkValid,
                                                               ImageFormatCodec* codec, const FileSpecifier& image,
                                                               CorrelationFileLocatorInterface* locator)
    : _nameId(nameId), _setsMarkValid(setsMarkValid), _codec(codec), _image(image), _locator(locator) {}

// The description's text id is always the one after the name's.
void FormatCodecExternalCorrelation::loadTexts() {
    loadCodecString(_nameId, _name);
    loadCodecString(_nameId + 1, _description);
}

void FormatCodecExternalCorrelation::setOrigin(double x, double y, double z) {
    FormatCodecCorrelation::setOrigin(x, y, z);
    // The flag is only ever raised here, never cleared; a correlation made with setsMarkValid
    // false keeps whatever flag it had.
    _valid = _valid || _setsMarkValid;
}

void FormatCodecExternalCorrelation::setScale(const Vector2d& scale) {
    FormatCodecCorrelation::setScale(scale);
    _valid = _valid || _setsMarkValid;
}

void FormatCodecExternalCorrelation::setRotation(double radians) {
    FormatCodecCorrelation::setRotation(radians);
    _valid = _valid || _setsMarkValid;
}

void FormatCodecExternalCorrelation::setPixelSize(const Vector2d& size) {
    FormatCodecCorrelation::setPixelSize(size);
    _valid = _valid || _setsMarkValid;
}

void FormatCodecExternalCorrelation::setUnitsCode(int32_t code) {
    FormatCodecCorrelation::setUnitsCode(code);
    _valid = _valid || _setsMarkValid;
}

void FormatCodecExternalCorrelation::getSideFile(FileSpecifier& file) const { file.assign(_sideFile); }

void FormatCodecExternalCorrelation::getSideFileName(StringBuffer& name) const { name.assign(_sideFileName); }

void FormatCodecExternalCorrelation::setImagePath(const StringBuffer& path) { _imagePath.assign(path); }

void FormatCodecExternalCorrelation::setOutputFolder(const FileSpecifier& folder) { _outputFolder.assign(folder); }

void FormatCodecExternalCorrelation::setMode(int32_t mode) { _mode = mode; }

void FormatCodecExternalCorrelation::setImageSize(int32_t height, int32_t width) {
    _height = height;
    _width = width;
}

void FormatCodecExternalCorrelation::setBitsPerPixel(int32_t bits) { _bitsPerPixel = bits; }

// The name is the text after the last slash, or the whole path when there is no slash.
void FormatCodecExternalCorrelation::useSideFile(const std::string& path) {
    _sideFile.set(AsciiStringBuffer(path.c_str()), 0);
    const size_t slash = path.rfind('/');
    _sideFileName = AsciiStringBuffer(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
}

bool FormatCodecExternalCorrelation::findSideFile(const std::string& extension, bool askLocator) {
    // Through the locator: false when it finds nothing; otherwise the found specifier replaces the
    // one built from its path, and success also needs that path to be non-empty and to open.
    if (askLocator && _locator != nullptr) {
        FileSpecifier found;
        if (!_locator->find(_codec, _image, AsciiStringBuffer(extension.c_str()), found))
            return false;
        const std::string path = CodecFile::pathOf(found);
        useSideFile(path);
        _sideFile.assign(found);
        return !path.empty() && isReadable(path);
    }
    const SidePath parts = splitSidePath(CodecFile::pathOf(_image));
    // This file system tells case apart: MAP.TIF finds MAP.TFW.
    const std::string tries[] = {extension, withCase(extension, std::toupper), withCase(extension, std::tolower)};
    for (const std::string& tried : tries) {
        const std::string path = parts.folder + parts.name + tried;
        if (isReadable(path)) {
            useSideFile(path);
            return true;
        }
    }
    // When nothing opened, the side file still names the first candidate, so it can be reported or
    // written later.
    useSideFile(parts.folder + parts.name + extension);
    return false;
}

std::string FormatCodecExternalCorrelation::outputPath(const std::string& fileName) const {
    std::string folder = textOf(_outputFolder.getPath());
    // With no output folder, FILE_NAME is ignored and the side file's own path is used.
    if (folder.empty())
        return textOf(_sideFile.getPath());
    // A slash is added only when missing, so "out" and "out/" both give "out/" followed by the
    // name.
    if (folder.back() != '/')
        folder += '/';
    return folder + fileName;
}

// Throws a newly allocated FileIOException carrying code 5.
void FormatCodecExternalCorrelation::raise(const char* message) { throw new FileIOException(message, kIOErrorCode); }

CorrelationPropertySetIterator::CorrelationPropertySetIterator(int32_t mode, ImageFormatCodec* codec,
                                                               const FileSpecifier& file,
                                                               CorrelationFileLocatorInterface* locator) {
    // Writers are built from the image alone, with no codec or locator, and never get a tab
    // correlation.
    if (mode == kForWriting) {
        const FormatCodecWorldCorrelation world(file);
        addEntry(&world);
        const FormatCodecResourceCorrelation resource(file);
        addEntry(&resource);
        return;
    }
    const FormatCodecWorldCorrelation world(codec, file, locator);
    addEntry(&world);
    const FormatCodecResourceCorrelation resource(codec, file, locator);
    addEntry(&resource);
    const FormatCodecTabCorrelation tab(codec, file, locator);
    addEntry(&tab);
}

}  // namespace Imra
