#pragma once

// A model's unit system as the host reports it, and values written with
// their units ("%f %s", with a decimal point whatever the locale).

#include <memory>
#include <string>

#include "platform/host/ProToolkit.h"

class CModelUnits {
public:
    explicit CModelUnits(ProMdl model);
    ~CModelUnits();
    CModelUnits(const CModelUnits&) = delete;
    CModelUnits& operator=(const CModelUnits&) = delete;

    // The length unit's place among "mm", "cm", "m", "in", "ft", or 5 for
    // any other (read from the host anew).
    int GetLengthUnitIndex();
    std::u16string GetLengthUnitName() const;
    std::u16string GetMassUnitName() const;
    std::u16string GetVolumeUnitName() const;   // length unit + "^3"
    std::u16string GetDensityUnitName() const;  // mass unit / volume unit

    std::u16string FormatLength(double value) const;
    std::u16string FormatVolume(double value) const;
    std::u16string FormatMass(double value) const;
    std::u16string FormatDensity(double value) const;
    // Three lengths joined by two spaces.
    std::u16string FormatPoint(double x, double y, double z) const;

    static constexpr int kLengthUnits = 5;

private:
    std::u16string UnitName(int unitType) const;

    ProMdl model_;
    char16_t lengthUnitNames_[kLengthUnits][16];
    std::unique_ptr<ProUnitsystem> system_;  // none when the host gave none
};
