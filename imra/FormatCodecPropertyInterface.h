#pragma once

#include <cstdint>

#include "imra/StringBuffer.h"

namespace Imra {

// Standard property ids: what a property means. Codecs find their own
// properties (id 0) by name.
enum FormatCodecPropertyId : int32_t {
    kCodecSpecificProperty = 0,
    kCompressionProperty = 2,
    kDensityProperty = 3,
    kDataOrganizationProperty = 4,
    kAssociationProperty = 5,
    kTransparencyProperty = 6,
    kCorrelationProperty = 7,
    kColorProperty = 8,
    kSampleFormatProperty = 14,
};

// Value kinds: how a property holds its value.
enum FormatCodecPropertyKind : int32_t {
    kUndeclaredValue = 0,
    kNoValue = 1,          // the property's presence is the fact
    kBooleanValue = 2,
    kIntegerValue = 3,
    kRealValue = 4,
    kTextValue = 5,
    kInclusiveSetValue = 6,
    kExclusiveSetValue = 7,
    kStructuredValue = 9,  // the id-bearing kinds
};

// One fact or option of a frame. Properties are values: clone gives an
// independent copy, whoever receives a copy deletes it, and containers keep
// copies of what is put into them.
class FormatCodecPropertyInterface {
public:
    virtual FormatCodecPropertyInterface* clone() const = 0;
    virtual ~FormatCodecPropertyInterface();

    virtual int32_t getId() const;
    virtual int32_t getKind() const;
    virtual bool getFlagA() const;
    virtual bool getFlagB() const;
    virtual StringBuffer& getDescription();
    virtual StringBuffer& getName();
    // How the codec uses the property: 2 read and written, 3 written only,
    // 1 read only; -1 where a kind leaves it.
    virtual int32_t getAccess() const;
    // 1 in every concrete kind, -1 where a kind leaves it.
    virtual int32_t getMarker() const;
    // A display text of the value; the base has none, answers false and
    // leaves TEXT as it was.
    virtual bool getValueText(StringBuffer& text) const;

    const StringBuffer& getDescription() const { return _description; }
    const StringBuffer& getName() const { return _name; }

protected:
    FormatCodecPropertyInterface();
    // Copies the texts (not the buffers), both flags, id, kind, access and
    // marker.
    FormatCodecPropertyInterface(const FormatCodecPropertyInterface& other);
    FormatCodecPropertyInterface& operator=(const FormatCodecPropertyInterface&) = delete;

    int32_t _id;
    int32_t _kind;
    bool _flagA;
    bool _flagB;
    StringBuffer _name;
    StringBuffer _description;
    int32_t _access;
    int32_t _marker;
};

// How the samples of a generic (non-colour) frame are to be read.
class FormatCodecSampleFormatProperty : public FormatCodecPropertyInterface {
public:
    // Sample-format values.
    static constexpr int32_t kUnsigned = 0;
    static constexpr int32_t kSigned = 1;
    static constexpr int32_t kFloat = 2;
    static constexpr int32_t kUndefined = 3;

    explicit FormatCodecSampleFormatProperty(int32_t value);

    FormatCodecPropertyInterface* clone() const override;

    int32_t getDefaultSampleFormat() const { return _default; }
    int32_t getSampleFormat() const { return _value; }
    int32_t getValue() const { return _value; }

private:
    int32_t _default;
    int32_t _value;
};

}  // namespace Imra
