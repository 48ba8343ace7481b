/*
 * Replaces per-pixel transparency with one key colour as rows pass through. The constructor reads
 * the input's model once and, from its kind, sets the key, the replacement colour, an index table
 * and the active flag. getNextRow then rewrites each input row in place, and convertPixelValue
 * applies the same rules to single values. The two agree except for partly transparent RGB values.
 * While the flag is false both leave the data unchanged.
 */
#include "imra/KeyColorMapper.h"

#include <cstring>

#include "imra/DataModel.h"

namespace Imra {

namespace {

// Goes through memcpy so a pixel at any byte offset is read in host byte order, with alpha in the
// top byte.
uint32_t loadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void storeWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

KeyColorMapper::KeyColorMapper(RowProviderInterface* input)
    : _height(0), _width(0), _rowsDelivered(0), _keyColor(kRaw1BitValue), _replacementColor(kRaw1BitValue),
      _sourceKind(kGenericKind), _indexMap(), _active(false) {
    // The input must be added before Init, which takes the input's size, and Init must run before
    // getSize and getDataModel.
    addInput(input);
    Init(getInput(0)->getSize());
    const Size size = getSize();
    _width = size.width;
    _height = size.height;
    const DataModel& model = getDataModel();
    _sourceKind = model.getKind();
    _keyColor.type = _replacementColor.type = model.getPixelValueType();
    // Identity by default, so opaque indexes keep their value.
    for (int32_t i = 0; i < 256; ++i)
        _indexMap[i] = static_cast<uint8_t>(i);
    if (_sourceKind == kRgbKind) {
        _active = model.getBitsUsed() == 32;
        _keyColor.value = kRgbKey;
        _replacementColor.value = kRgbReplacement;
        return;
    }
    const auto* gray = _sourceKind == kGrayKind ? dynamic_cast<const RgbGrayModel*>(&model) : nullptr;
    const auto* palette = _sourceKind == kPaletteKind ? dynamic_cast<const RgbPaletteModel*>(&model) : nullptr;
    if (gray == nullptr && palette == nullptr)
        return;
    // Every transparent index maps to the lowest one, which is the key.
    for (int32_t i = 0; i < 256; ++i) {
        const uint8_t alpha = gray != nullptr ? gray->getAlpha(i) : palette->getEntryAlpha(i);
        if (alpha != 0)
            continue;
        if (!_active) {
            // The loop ascends, so the lowest transparent index becomes the key: with alpha 0 at
            // indexes 5 and 9, both map to 5.
            _keyColor.setByte0(static_cast<uint32_t>(i));
            _active = true;
        }
        _indexMap[i] = _keyColor.byte0();
    }
}

int32_t KeyColorMapper::getNextRow(DataBuffer& row) {
    getInput(0)->getNextRow(row);
    uint8_t* bytes = row.getData();
    if (_active && _sourceKind == kRgbKind) {
        const uint32_t key = static_cast<uint32_t>(_keyColor.value);
        for (int32_t x = 0; x < _width; ++x) {
            uint8_t* p = bytes + static_cast<ptrdiff_t>(x) * 4;
            const uint32_t pixel = loadWord(p);
            if (pixel >> 24 == 0) {
                storeWord(p, key);
                continue;
            }
            // Any other alpha becomes 255. A pixel that is then equal to the opaque key, such as
            // 0x80000100 becoming 0xFF000100, takes the replacement instead.
            const uint32_t opaque = pixel | 0xFF000000u;
            storeWord(p, opaque == (key | 0xFF000000u) ? static_cast<uint32_t>(_replacementColor.value) : opaque);
        }
    } else if (_active) {
        for (int32_t x = 0; x < _width; ++x)
            bytes[x] = _indexMap[bytes[x]];
    }
    return ++_rowsDelivered;
}

PixelValue* KeyColorMapper::convertPixelValue(PixelValue& value) {
    ImageFilter::convertPixelValue(value);
    if (!_active)
        return &value;
    if (_sourceKind == kRgbKind) {
        if (value.type != kRgbaValue)
            return &value;
        const uint32_t color = value.low32();
        const uint32_t key = static_cast<uint32_t>(_keyColor.value);
        // Unlike the rows, a partly transparent value keeps its alpha here.
        if (color >> 24 == 0)
            value = _keyColor;
        else if (color == (key | 0xFF000000u))
            value = _replacementColor;
        return &value;
    }
    // Bitonal values are not remapped; for every other type the first byte goes through the index
    // table.
    if (value.type != kBitonalValue)
        value.setByte0(_indexMap[value.byte0()]);
    return &value;
}

PixelValue& KeyColorMapper::getKeyValue(PixelValue& key) const {
    key = _keyColor;
    return key;
}

}  // namespace Imra
