// Tab files: text lines, compared in lower case after their leading spaces.
// Empty lines and lines starting with '!' are comments, a line starting with
// "type" names the kind of file, and every line of the form
// "(x, y) (column, row)" is a control point tying a pixel centre to a map
// point. The first hundred points count.

#include <cmath>
#include <string>
#include <vector>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecStringIds.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/SideFileText.h"

namespace Imra {

namespace {

struct ControlPoint {
    double x;
    double y;
    int32_t column;
    int32_t row;
};

bool skipTo(const char*& p, const char* end, char wanted) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    if (p >= end || *p != wanted)
        return false;
    ++p;
    return true;
}

// "( %lf , %lf ) ( %ld , %ld )": the four numbers decide, as they do for
// sscanf; what follows the last one is not looked at.
bool parsePoint(const std::string& line, ControlPoint& point) {
    const char* p = line.c_str();
    const char* const end = p + line.size();
    return skipTo(p, end, '(') && scanReal(p, end, point.x) && skipTo(p, end, ',') && scanReal(p, end, point.y) &&
           skipTo(p, end, ')') && skipTo(p, end, '(') && scanInteger(p, end, point.column) &&
           skipTo(p, end, ',') && scanInteger(p, end, point.row);
}

std::vector<ControlPoint> controlPoints(const std::string& text) {
    std::vector<ControlPoint> points;
    size_t start = 0;
    while (start < text.size() && points.size() < FormatCodecTabCorrelation::kMaximumPoints) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos)
            stop = text.size();
        std::string line = text.substr(start, stop - start);
        start = stop + 1;
        const size_t first = line.find_first_not_of(' ');
        line.erase(0, first == std::string::npos ? line.size() : first);
        for (char& c : line) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (line.empty() || line[0] == '!' || line[0] == '\r' || line.compare(0, 4, "type") == 0)
            continue;
        ControlPoint point;
        if (parsePoint(line, point))
            points.push_back(point);
    }
    return points;
}

// Pixels per map unit along one axis: the last point whose pixel and map
// offsets from the first point are both non-zero decides; 0 when none does.
double perUnit(const std::vector<ControlPoint>& points, double ControlPoint::*map, int32_t ControlPoint::*pixel) {
    double value = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double pixels = static_cast<double>(points[i].*pixel) - static_cast<double>(points[0].*pixel);
        const double units = points[i].*map - points[0].*map;
        if (pixels != 0.0 && units != 0.0)
            value = pixels / units;
    }
    return value;
}

// The map coordinate of pixel position 0 along one axis.
double origin(const std::vector<ControlPoint>& points, double ControlPoint::*map, int32_t ControlPoint::*pixel,
              double perUnit) {
    for (const ControlPoint& point : points) {
        if (point.*pixel == 0)
            return point.*map;
    }
    return points[0].*map - points[0].*pixel / perUnit;
}

}  // namespace

FormatCodecTabCorrelation::FormatCodecTabCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                                                     CorrelationFileLocatorInterface* locator)
    : FormatCodecExternalCorrelation(CodecStrings::kTabCorrelationName, false, codec, image, locator) {
    if (locator != nullptr)
        _valid = findSideFile(".tab", true);
    else
        _valid = image.getKind() == 0 && findSideFile(".tab", false);
    if (_sideFile.getPath().getLength() > 1)
        loadTexts();
}

FormatCodecPropertyInterface* FormatCodecTabCorrelation::clone() const { return new FormatCodecTabCorrelation(*this); }

void FormatCodecTabCorrelation::readSideFile() {
    if (!_valid)
        return;
    _valid = false;
    CodecFile file;
    std::vector<uint8_t> bytes;
    if (!file.openRead(CodecFile::pathOf(_sideFile)) || !file.tryReadWhole(bytes, kMaximumFileSize - 1))
        return;
    const std::vector<ControlPoint> points = controlPoints(std::string(bytes.begin(), bytes.end()));
    // One point fixes no scale.
    if (points.size() < 2)
        return;
    // A pixels-per-unit of 0 (no pair of points apart on that axis) counts
    // as 1.
    double perUnitX = perUnit(points, &ControlPoint::x, &ControlPoint::column);
    double perUnitY = perUnit(points, &ControlPoint::y, &ControlPoint::row);
    if (perUnitX == 0.0)
        perUnitX = 1.0;
    if (perUnitY == 0.0)
        perUnitY = 1.0;
    // Points name pixel centres; the origin is the outer lower-left corner.
    _originX = origin(points, &ControlPoint::x, &ControlPoint::column, perUnitX) - 0.5 / perUnitX;
    _originY = origin(points, &ControlPoint::y, &ControlPoint::row, perUnitY) + (_height - 0.5) / perUnitY;
    _pixelSize = Vector2d(1.0 / std::fabs(perUnitX), 1.0 / std::fabs(perUnitY));
    _rotation = 0.0;
    _scale = Vector2d(1.0, 1.0);
    _unitsCode = 0;
    _valid = true;
}

void FormatCodecTabCorrelation::writeSideFile() {}

}  // namespace Imra
