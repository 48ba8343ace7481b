// World files: six numbers, one a line, A D B E C F of the map from pixel
// centres to map coordinates, x = A c + B r + C and y = D c + E r + F, with
// column c and row r counted from the upper-left pixel. Lines end in CR LF.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecStringIds.h"
#include "imra/codecs/CorrelationFileLocatorInterface.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/SideFileText.h"

namespace Imra {

namespace {

// Passed to tryReadWhole as the size limit of a world file's bytes.
constexpr int64_t kLargestWorldFile = 1023;
// Each of the six values is written by fixedReal with this many decimals, padded to this field
// width, then CR LF.
constexpr int kDecimals = 14;
constexpr int kWidth = 37;

struct MapPoint {
    double x;
    double y;
};

}  // namespace

// Derives the two candidate side-file extensions. A four-character extension such as ".tif" gives
// ".tfw" (its first and last letters) and then ".tiw". A longer one such as ".jpeg" gives ".jpew"
// and ".jpegw". An empty one gives "w" for both.
void FormatCodecWorldCorrelation::worldExtensions(const std::string& imageExtension, std::string& first,
                                                  std::string& second) {
    if (imageExtension.size() == 4) {
        first = {'.', imageExtension[1], imageExtension[3], 'w'};
        second = {'.', imageExtension[1], imageExtension[2], 'w'};
    } else if (!imageExtension.empty()) {
        first = imageExtension.substr(0, imageExtension.size() - 1) + "w";
        second = imageExtension + "w";
    } else {
        first = second = "w";
    }
}

FormatCodecWorldCorrelation::FormatCodecWorldCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                                                         CorrelationFileLocatorInterface* locator)
    : FormatCodecExternalCorrelation(CodecStrings::kWorldCorrelationName, true, codec, image, locator) {
    loadTexts();
    _valid = false;
    // For a kind other than 0, only the locator, asked for "WLD", can supply the side file. No
    // extension search is made.
    if (image.getKind() != 0) {
        FileSpecifier found;
        if (locator != nullptr && locator->find(codec, image, AsciiStringBuffer("WLD"), found)) {
            useSideFile(CodecFile::pathOf(found));
            _sideFile.assign(found);
            _valid = true;
        }
        return;
    }
    const std::string imageExtension = splitSidePath(CodecFile::pathOf(image)).extension;
    std::string extensions[2];
    worldExtensions(imageExtension, extensions[0], extensions[1]);
    FileSpecifier firstTried;
    // The candidates are tried in order, and one equal to the image's own extension is skipped.
    // After the first failed try, _sideFile as that search left it is kept. It is then handed to
    // useSideFile, so the frame still names a side file.
    for (const std::string& extension : extensions) {
        if (extension == imageExtension)
            continue;
        if (findSideFile(extension, true)) {
            _valid = true;
            return;
        }
        if (firstTried.getPath().getLength() == 0)
            firstTried.assign(_sideFile);
    }
    if (firstTried.getPath().getLength() != 0)
        useSideFile(CodecFile::pathOf(firstTried));
}

FormatCodecWorldCorrelation::FormatCodecWorldCorrelation(const FileSpecifier& image)
    : FormatCodecExternalCorrelation(CodecStrings::kWorldCorrelationName, true, nullptr, image, nullptr) {
    _imagePath = image.getPath();
    loadTexts();
    const SidePath parts = splitSidePath(CodecFile::pathOf(image));
    std::string first, second;
    worldExtensions(parts.extension, first, second);
    // An upper-case image name gets an upper-case side file: MAP.TIF, MAP.TFW.
    bool upper = !parts.extension.empty();
    for (const char c : parts.extension)
        upper = upper && !(c >= 'a' && c <= 'z');
    if (upper)
        first.back() = 'W';
    // The side file sits beside the image, in the image's folder, with the first candidate
    // extension, e.g. "map.tif" gives "map.tfw". It stays invalid until a reader sets _valid.
    useSideFile(parts.folder + parts.name + first);
    _outputFolder.set(AsciiStringBuffer(parts.folder.c_str()), 0);
    _valid = false;
}

FormatCodecPropertyInterface* FormatCodecWorldCorrelation::clone() const {
    return new FormatCodecWorldCorrelation(*this);
}

void FormatCodecWorldCorrelation::readSideFile() {
    if (!_valid)
        return;
    // _valid is set again only once six numbers parse and the map spans an area. This also needs a
    // positive _width and _height.
    _valid = false;
    CodecFile file;
    std::vector<uint8_t> bytes;
    if (!file.openRead(CodecFile::pathOf(_sideFile)) || !file.tryReadWhole(bytes, kLargestWorldFile) ||
        bytes.empty() || _width <= 0 || _height <= 0)
        return;
    // The text ends at its first zero byte, if any.
    std::string text(bytes.begin(), bytes.end());
    text.resize(std::strlen(text.c_str()));
    const char* const end = text.c_str() + text.size();
    // A text without line feeds is split at carriage returns.
    const char lineEnd = text.find('\n') != std::string::npos ? '\n' : '\r';

    double v[6];  // A, D, B, E, C, F
    const char* line = text.c_str();
    // The number is scanned from the start of each line. Any run of CR and LF between lines is
    // skipped, so blank lines do not count. The sixth value needs no line end after it.
    for (int i = 0; i < 6; ++i) {
        const char* at = line;
        if (!scanReal(at, end, v[i]))
            return;
        if (i == 5)
            break;
        line = std::strchr(line, lineEnd);
        if (line == nullptr)
            return;
        while (*line == '\n' || *line == '\r')
            ++line;
    }
    const double a = v[0], d = v[1], e = v[3], c = v[4], f = v[5];
    double b = v[2];
    // writeSideFile gives B and D one sign, both being a pixel size times the rotation's sine. A B
    // of the other sign is flipped to match.
    if (b != 0.0 && d != 0.0 && (b < 0.0) != (d < 0.0))
        b = -b;

    const auto map = [&](double column, double row) { return MapPoint{a * column + b * row + c, d * column + e * row + f}; };
    // Pixel centres lie at whole columns and rows, so the image's outer edges lie half a pixel
    // out. Take A=2, E=-2, B=D=0, C=100, F=50 on a 10 by 5 image. Lower-left is (99,41),
    // lower-right is (119,41) and upper-left is (99,51), which gives a pixel size of (2,2).
    const MapPoint lowerLeft = map(-0.5, _height - 0.5);
    const MapPoint lowerRight = map(_width - 0.5, _height - 0.5);
    const MapPoint upperLeft = map(-0.5, -0.5);
    const Vector2d across(lowerRight.x - lowerLeft.x, lowerRight.y - lowerLeft.y);
    const Vector2d up(upperLeft.x - lowerLeft.x, upperLeft.y - lowerLeft.y);
    // A map that folds the image onto a line or a point gives no correlation.
    if (!(across.length() > 0.0) || !(up.length() > 0.0) || !std::isfinite(across.length()) ||
        !std::isfinite(up.length()))
        return;

    _originX = lowerLeft.x;
    _originY = lowerLeft.y;
    _scale = Vector2d(1.0, 1.0);
    _pixelSize = Vector2d(across.length() / _width, up.length() / _height);
    _rotation = across.angleTo(Vector2d(1.0, 0.0));
    // When the image's bottom edge points below the x axis, the angle is taken as 2π less it, the
    // other way round.
    if (across.y < 0.0)
        _rotation = 2 * M_PI - _rotation;
    _unitsCode = 0;
    _valid = true;
}

void FormatCodecWorldCorrelation::writeSideFile() {
    const std::string path = outputPath(textOf(_sideFileName));
    CodecFile file;
    if (!file.createOrTruncate(path))
        raise("File Create Error");
    const double px = _pixelSize.x * _scale.x;
    const double py = _pixelSize.y * _scale.y;
    const double a = px * std::cos(_rotation);
    const double d = px * std::sin(_rotation);
    const double b = py * std::sin(_rotation);
    const double e = -py * std::cos(_rotation);
    // The inverse of readSideFile: C and F move the lower-left corner back to the upper-left
    // pixel's centre. With the example above, c = 99 + 1 = 100 and f = 41 + 4.5·2 = 50.
    const double c = _originX + a / 2 - (_height - 0.5) * b;
    const double f = _originY + d / 2 - (_height - 0.5) * e;
    std::string text;
    for (const double value : {a, d, b, e, c, f})
        text += fixedReal(value, kDecimals, kWidth) + "\r\n";
    const bool written = file.tryWrite(text.data(), text.size());
    // Close is attempted even after a failed write, before either failure is raised.
    if (!file.close() || !written)
        raise("Unknown Error");
}

}  // namespace Imra
