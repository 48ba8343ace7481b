/*
 * Gives codec properties their shared base: defaults, accessors, and a copy constructor that
 * subclasses use for clone. FormatCodecSampleFormatProperty keeps a default and a current sample
 * format, both set from its constructor argument.
 */
#include "imra/FormatCodecPropertyInterface.h"

namespace Imra {

// Id 0 and kind 0 stand until a subclass sets them; access and marker stay -1 where a kind leaves
// them.
FormatCodecPropertyInterface::FormatCodecPropertyInterface()
    : _id(0), _kind(0), _flagA(false), _flagB(false), _access(-1), _marker(-1) {}

FormatCodecPropertyInterface::FormatCodecPropertyInterface(const FormatCodecPropertyInterface& other)
    : _id(other._id),
      _kind(other._kind),
      _flagA(other._flagA),
      _flagB(other._flagB),
      _name(other._name),
      _description(other._description),
      _access(other._access),
      _marker(other._marker) {}

FormatCodecPropertyInterface::~FormatCodecPropertyInterface() = default;

int32_t FormatCodecPropertyInterface::getId() const { return _id; }

int32_t FormatCodecPropertyInterface::getKind() const { return _kind; }

bool FormatCodecPropertyInterface::getFlagA() const { return _flagA; }

bool FormatCodecPropertyInterface::getFlagB() const { return _flagB; }

StringBuffer& FormatCodecPropertyInterface::getDescription() { return _description; }

StringBuffer& FormatCodecPropertyInterface::getName() { return _name; }

int32_t FormatCodecPropertyInterface::getAccess() const { return _access; }

int32_t FormatCodecPropertyInterface::getMarker() const { return _marker; }

bool FormatCodecPropertyInterface::getValueText(StringBuffer&) const { return false; }

// Access stays -1, and the default and current value start equal.
FormatCodecSampleFormatProperty::FormatCodecSampleFormatProperty(int32_t value) : _default(value), _value(value) {
    _id = kSampleFormatProperty;
    _kind = kStructuredValue;
    _marker = 1;
}

FormatCodecPropertyInterface* FormatCodecSampleFormatProperty::clone() const {
    // Uses the implicit copy constructor, which copies the base fields and both values.
    return new FormatCodecSampleFormatProperty(*this);
}

}  // namespace Imra
