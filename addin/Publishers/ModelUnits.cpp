/*
 * Reads a model's principal unit system from the host and turns unit names into text, with values
 * formatted the same way whatever the locale. The constructor fills a table of the five known
 * length names and reads the unit system once. Every name getter then looks its unit up in that
 * stored system. GetLengthUnitIndex reads the system again and replaces the stored one, so getters
 * called after it see the newer system.
 */
#include "addin/Publishers/ModelUnits.h"

#include <charconv>
#include <cstring>

namespace {

constexpr const char16_t* kLengthUnitNames[CModelUnits::kLengthUnits] = {u"mm", u"cm", u"m", u"in", u"ft"};

// "%f %s" of VALUE and UNIT.
std::u16string Format(double value, const std::u16string& unit) {
    char text[400];
    // to_chars with fixed notation and six decimals ignores the locale, so 2.5 becomes "2.500000".
    // Even the largest double, about 309 integer digits plus ".000000", fits in 400 chars. Each
    // ASCII char widens to one char16_t.
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::u16string(text, r.ptr) + u" " + unit;
}

}  // namespace

CModelUnits::CModelUnits(ProMdl model) : model_(model) {
    for (int i = 0; i < kLengthUnits; ++i) {
        // copy writes no terminator, so the row is zeroed first to end each name with a null.
        std::memset(lengthUnitNames_[i], 0, sizeof lengthUnitNames_[i]);
        std::char_traits<char16_t>::copy(lengthUnitNames_[i], kLengthUnitNames[i],
                                         std::char_traits<char16_t>::length(kLengthUnitNames[i]));
    }
    system_ = std::make_unique<ProUnitsystem>();
    // When the host reports no system, every unit name comes back empty.
    if (ProMdlPrincipalunitsystemGet(model_, system_.get()) != vexhost::kHostOk) system_.reset();
}

CModelUnits::~CModelUnits() = default;

std::u16string CModelUnits::UnitName(int unitType) const {
    ProUnititem unit{};
    // An empty name never matches a known length unit, so GetLengthUnitIndex then returns
    // kLengthUnits.
    if (!system_ || ProUnitsystemUnitGet(system_.get(), unitType, &unit) != vexhost::kHostOk) return std::u16string();
    return unit.name;
}

int CModelUnits::GetLengthUnitIndex() {
    auto system = std::make_unique<ProUnitsystem>();
    // A failed read drops the old system rather than keeping stale units.
    if (ProMdlPrincipalunitsystemGet(model_, system.get()) == vexhost::kHostOk) system_ = std::move(system);
    else system_.reset();
    const std::u16string name = UnitName(vexhost::kUnitLength);
    for (int i = 0; i < kLengthUnits; ++i)
        if (name == lengthUnitNames_[i]) return i;
    return kLengthUnits;
}

std::u16string CModelUnits::GetLengthUnitName() const { return UnitName(vexhost::kUnitLength); }
std::u16string CModelUnits::GetMassUnitName() const { return UnitName(vexhost::kUnitMass); }
// For length unit L and mass unit M this gives "L^3", and density gives "M/L^3".
std::u16string CModelUnits::GetVolumeUnitName() const { return GetLengthUnitName() + u"^3"; }
std::u16string CModelUnits::GetDensityUnitName() const { return GetMassUnitName() + u"/" + GetVolumeUnitName(); }

std::u16string CModelUnits::FormatLength(double value) const { return Format(value, GetLengthUnitName()); }
std::u16string CModelUnits::FormatVolume(double value) const { return Format(value, GetVolumeUnitName()); }
std::u16string CModelUnits::FormatMass(double value) const { return Format(value, GetMassUnitName()); }
std::u16string CModelUnits::FormatDensity(double value) const { return Format(value, GetDensityUnitName()); }

std::u16string CModelUnits::FormatPoint(double x, double y, double z) const {
    return FormatLength(x) + u"  " + FormatLength(y) + u"  " + FormatLength(z);
}
