#pragma once

#include <cstdint>

#include "imra/ImageFilter.h"

namespace Imra {

// Turns per-pixel transparency into one key colour for the pastes: every
// transparent pixel of its input becomes the key, no opaque pixel is left
// equal to it, and getKeyValue tells the key. 32-bit RGB sources: alpha 0
// becomes 0x00000100 (green 1, alpha 0), other pixels become opaque and
// opaque green 1 becomes opaque black. Palette and gray sources: every
// index or level whose alpha is 0 becomes the lowest such one. Any other
// source passes unchanged with key 0.
class KeyColorMapper : public ImageFilter {
public:
    static constexpr uint32_t kRgbKey = 0x00000100;
    static constexpr uint32_t kRgbReplacement = 0xFF000000;

    // Takes INPUT over.
    explicit KeyColorMapper(RowProviderInterface* input);

    // Answers the rows delivered so far, this one included.
    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _height - _rowsDelivered; }
    PixelValue* convertPixelValue(PixelValue& value) override;

    PixelValue& getKeyValue(PixelValue& key) const;
    bool isActive() const { return _active; }

private:
    int32_t _height;
    int32_t _width;
    int32_t _rowsDelivered;
    PixelValue _keyColor;
    PixelValue _replacementColor;
    int32_t _sourceKind;
    uint8_t _indexMap[256];
    bool _active;
};

}  // namespace Imra
