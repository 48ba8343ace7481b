#pragma once

#include <cstdint>

#include "rvx/package/XMLBuildable.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

// Where a section's content came from; written in the manifest.
class RVXSource : public RVXXMLBuildable, public RVXXMLSerializable {
public:
    RVXSource();
    RVXSource(const RVXCore::RVXString& href, const RVXCore::RVXString& provider, const RVXCore::RVXString& objectId);
    RVXSource(const RVXSource& other);
    RVXSource& operator=(const RVXSource& other);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXCore::RVXString& href() const { return _href; }
    const RVXCore::RVXString& provider() const { return _provider; }
    const RVXCore::RVXString& objectId() const { return _objectId; }

private:
    RVXCore::RVXString _href;
    RVXCore::RVXString _provider;
    RVXCore::RVXString _objectId;
};

// The sheet of an eSheet section.
class RVXPaper : public RVXXMLBuildable, public RVXXMLSerializable {
public:
    static constexpr uint32_t kNoColor = 0xFFFFFF;

    RVXPaper();
    // UNITS 0 is millimetres, anything else inches; COLOR is 0xRRGGBB;
    // a null CLIP means no clip.
    RVXPaper(double width, double height, int units, uint32_t color, const double* clip, bool show);
    RVXPaper(const RVXPaper& other);
    RVXPaper& operator=(const RVXPaper& other);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    bool show() const { return _show; }
    double width() const { return _width; }
    double height() const { return _height; }
    uint32_t color() const { return _color; }
    const double* clip() const { return _clip; }
    int units() const { return _units; }

private:
    bool _show = false;
    double _width = 0;
    double _height = 0;
    uint32_t _color = kNoColor;
    double _clip[4] = {0, 0, 0, 0};
    int _units = 2;
};

// The model units of an eBody section.
class RVXUnits : public RVXXMLBuildable, public RVXXMLSerializable {
public:
    RVXUnits();
    // 0 "mm", 1 "cm", 2 "m", 3 "in", 4 "ft"; any other kind an empty label.
    explicit RVXUnits(unsigned kind);
    RVXUnits(const RVXUnits& other);
    RVXUnits& operator=(const RVXUnits& other);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXCore::RVXString& type() const { return _type; }

private:
    RVXCore::RVXString _type;
};

}  // namespace RVXToolkit
