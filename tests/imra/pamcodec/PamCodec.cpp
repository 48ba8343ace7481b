/*
 * Reads binary netpbm images (P4, P5, P6, and P7 with samples up to 255) into the core's row
 * layouts, and writes frames back out as P4, P5, P6 or P7. A reader loads the whole file or stream
 * into one shared PamData, and scan walks every header in it. Each frame and row iterator handed
 * out keeps that data alive through a shared pointer and decodes rows on demand with modelRow. The
 * codec's options decide which access modes, tiles, sub-sampling and palettes frames offer. Its
 * counters record files opened, iterators started, rows copied and tiles read, and writers build
 * the whole file in memory before one write.
 */
#include "tests/imra/pamcodec/PamCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "imra/DataModel.h"
#include "imra/FormatCodecPropertyInterface.h"
#include "imra/PixelType.h"
#include "imra/codecs/FormatCodecPropertySets.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace pamcodec {

namespace {

// Widths and heights up to 2^24 keep int32 sums such as width + 7 and products such as width * 4
// from overflowing.
constexpr int32_t kPamLimit = 1 << 24;  // largest side the codec reads

// Loads every byte in binary mode; false only when the file cannot be opened, so an empty file
// gives an empty string and true.
bool readWholeFile(const Imra::FileSpecifier& file, std::string& bytes) {
    std::ifstream in(Imra::textOf(file.getPath()), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The length passed counts the terminating NUL; always true so the name getters can return it
// directly.
bool setText(Imra::StringBuffer& text, const char* value) {
    text.setData(static_cast<int32_t>(std::strlen(value) + 1), value, Imra::StringBuffer::kAscii);
    return true;
}

// Header tokens: skips white space and comments.
class Tokens {
public:
    // Keeps a reference to BYTES, which must outlive the tokenizer; POS is where reading starts.
    Tokens(const std::string& bytes, size_t pos) : _bytes(bytes), _pos(pos) {}
    // A token is a run of non-space bytes; a '#' inside a token stays part of it. False when
    // nothing is left.
    bool word(std::string& out) {
        skip();
        out.clear();
        while (_pos < _bytes.size() && !std::isspace(static_cast<unsigned char>(_bytes[_pos])))
            out += _bytes[_pos++];
        return !out.empty();
    }
    bool number(int32_t& out) {
        std::string w;
        // Only bare digits are taken, at most nine, so stoi never exceeds int32 (999999999 < 2^31)
        // and signs are refused.
        if (!word(w) || w.size() > 9 || !std::all_of(w.begin(), w.end(), ::isdigit))
            return false;
        out = std::stoi(w);
        return true;
    }
    // The one white-space byte after the last header token.
    bool endOfHeader() {
        // Unlike word, does not skip white space or comments: the raster begins right after this
        // single byte, so a raster whose first bytes hold white-space values is not eaten.
        if (_pos >= _bytes.size() || !std::isspace(static_cast<unsigned char>(_bytes[_pos])))
            return false;
        ++_pos;
        return true;
    }
    // The rest of the current line (for P7's ENDHDR).
    void skipLine() {
        while (_pos < _bytes.size() && _bytes[_pos] != '\n')
            ++_pos;
        if (_pos < _bytes.size())
            ++_pos;
    }
    size_t position() const { return _pos; }

private:
    // A comment runs from '#' through the end of its line.
    void skip() {
        while (_pos < _bytes.size()) {
            if (std::isspace(static_cast<unsigned char>(_bytes[_pos])))
                ++_pos;
            else if (_bytes[_pos] == '#')
                skipLine();
            else
                break;
        }
    }
    const std::string& _bytes;
    size_t _pos;
};

// Reads KEY value pairs until ENDHDR; a later duplicate key overwrites the earlier value, any
// unknown key makes the header unreadable (2), and only the last TUPLTYPE word counts. Returns 0
// when tuple type and depth match a known entry, otherwise 1. WIDTH, HEIGHT and MAXVAL keep the
// caller's values when absent, and packedBits is not set here.
int32_t parsePam(Tokens& t, PamHeader& h) {
    std::string tuple, key;
    h.depth = 0;
    while (t.word(key)) {
        if (key == "ENDHDR") {
            t.skipLine();
            break;
        }
        int32_t* field = key == "WIDTH" ? &h.width : key == "HEIGHT" ? &h.height : key == "DEPTH" ? &h.depth
                         : key == "MAXVAL"                                         ? &h.maxval
                                                                                   : nullptr;
        if (field != nullptr) {
            if (!t.number(*field))
                return 2;
        } else if (key == "TUPLTYPE") {
            if (!t.word(tuple))
                return 2;
        } else {
            return 2;
        }
    }
    // Running out of data before ENDHDR also lands here.
    if (key != "ENDHDR")
        return 2;
    struct Tuple {
        const char* name;
        int32_t depth;
        int32_t kind;
        int32_t bits;
    };
    // Each entry gives tuple name, required depth, model kind and bits per pixel; TUPLTYPE RGB
    // with DEPTH 3 gives kind 1 and 24 bits, while RGB with DEPTH 4 matches nothing and returns 1.
    constexpr Tuple kTuples[] = {
        {"BLACKANDWHITE", 1, 4, 1}, {"GRAYSCALE", 1, 3, 8}, {"RGB", 3, 1, 24}, {"RGB_ALPHA", 4, 1, 32}};
    for (const Tuple& known : kTuples)
        if (tuple == known.name && h.depth == known.depth) {
            h.kind = known.kind;
            h.bitsUsed = known.bits;
            return 0;
        }
    return 1;
}

}  // namespace

// Returns 0 when the image at POS is supported, 1 when it is netpbm but not readable here (plain
// text forms, samples above 255, unknown P7 tuples), 2 when there is no valid header. Once the
// size checks pass, raster and rasterBytes locate the pixel data.
int32_t parseHeader(const std::string& bytes, size_t pos, PamHeader& h) {
    // Needs the 'P' and the form digit.
    if (pos + 2 > bytes.size() || bytes[pos] != 'P')
        return 2;
    const char form = bytes[pos + 1];
    Tokens t(bytes, pos + 2);
    int32_t answer = 0;
    switch (form) {
    case '4':
    case '5':
    case '6':
        if (!t.number(h.width) || !t.number(h.height))
            return 2;
        // P4 has no MAXVAL token; 1 lets it pass the maxval check below.
        h.maxval = 1;
        if (form != '4' && !t.number(h.maxval))
            return 2;
        // Example: "P5\n2 2\n255\n" stops after "255", takes the final newline, and the raster
        // starts at offset 11.
        if (!t.endOfHeader())
            return 2;
        h.depth = form == '6' ? 3 : 1;
        // Binary PBM maps to kind 4, PGM to kind 3 and PPM to kind 1; only P4 packs eight pixels a
        // byte.
        h.kind = form == '4' ? 4 : form == '5' ? 3 : 1;
        h.bitsUsed = form == '4' ? 1 : form == '5' ? 8 : 24;
        h.packedBits = form == '4';
        break;
    case '7':
        // A 1 from parsePam still goes through the size checks below, so a bad size there gives 2.
        answer = parsePam(t, h);
        if (answer == 2)
            return 2;
        break;
    case '1':
    case '2':
    case '3':
        return 1;  // plain text forms
    default:
        return 2;
    }
    // Refusing maxval 0 also keeps scaled from dividing by zero.
    if (h.width < 1 || h.height < 1 || h.width > kPamLimit || h.height > kPamLimit || h.maxval < 1)
        return 2;
    // Two-byte samples are recognised but not decoded.
    if (h.maxval > 255)
        return 1;
    h.raster = t.position();
    // Example: P4 10x3 takes (10 + 7) / 8 = 2 bytes a row, 6 in all; P6 10x3 takes 10 * 3 * 3 =
    // 90.
    h.rasterBytes = h.packedBits ? size_t(h.width + 7) / 8 * h.height : size_t(h.width) * h.height * h.depth;
    return answer;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// The file's bytes, shared by a reader and the objects it hands out.
struct PamData {
    // Whole file or stream contents; every header's raster offset points into this string.
    std::string bytes;
    // Headers in file order; frame index N reads images[N].
    std::vector<PamHeader> images;
    // Stays default for stream reads.
    Imra::FileSpecifier file;
};

// Walks the images of BYTES; the answer is that of the first (3 when an
// image is cut short).
int32_t scan(PamData& data) {
    // Empty data keeps 2. A header that fails after the first image just ends the walk, so
    // trailing bytes that are no header are ignored and the answer stays 0.
    size_t pos = 0;
    int32_t answer = 2;
    while (pos < data.bytes.size()) {
        PamHeader h;
        const int32_t result = parseHeader(data.bytes, pos, h);
        if (result != 0) {
            if (data.images.empty())
                answer = result;
            break;
        }
        data.images.push_back(h);
        answer = 0;
        // The cut-short image is already in IMAGES, so readerOf still opens it and its iterator
        // reports the missing rows.
        if (h.raster + h.rasterBytes > data.bytes.size())
            return 3;
        pos = h.raster + h.rasterBytes;
        // White space between one raster and the next header is skipped.
        while (pos < data.bytes.size() && std::isspace(static_cast<unsigned char>(data.bytes[pos])))
            ++pos;
    }
    return answer;
}

// Model row bytes: 32-bit RGBA, 8-bit gray, bitonal 8 pixels a byte with 1
// black, as codecs hand them to the core.
int32_t modelRowBytes(const PamHeader& h) {
    // Example for width 10: 40 bytes for kind 1, 10 for kind 3, 2 for any other kind.
    return h.kind == 1 ? h.width * 4 : h.kind == 3 ? h.width : (h.width + 7) / 8;
}

// Rounds v * 255 / maxval to nearest: with maxval 15, v 7 gives (1785 + 7) / 15 = 119 and v 15
// gives 255.
uint8_t scaled(uint8_t v, int32_t maxval) { return uint8_t((v * 255 + maxval / 2) / maxval); }

// Row Y of the image in model layout, COUNT columns from FIRST (bitonal
// rows are always whole); what the file lacks reads as zero.
void modelRow(const PamData& data, const PamHeader& h, int32_t y, uint8_t* out, int32_t first = 0,
              int32_t count = -1) {
    if (h.kind == 4 || count < 0) {
        first = 0;
        count = h.width;
    }
    // FIRST must lie inside the row; the span is cut at the right edge.
    count = std::min(count, h.width - first);
    const int32_t pixelBytes = h.kind == 1 ? 4 : 1;
    // For gray and RGB only the requested span is cleared, so bytes of OUT outside it keep what
    // they held; bitonal rows clear every byte.
    if (h.kind == 4)
        std::memset(out, 0, size_t(modelRowBytes(h)));
    else
        std::memset(out + size_t(first) * pixelBytes, 0, size_t(count) * pixelBytes);
    const size_t fileRow = h.packedBits ? size_t(h.width + 7) / 8 : size_t(h.width) * h.depth;
    const size_t start = h.raster + fileRow * size_t(y);
    if (start >= data.bytes.size())
        return;
    // A partial last row decodes only the bytes present.
    const size_t have = std::min(fileRow, data.bytes.size() - start);
    const auto* in = reinterpret_cast<const uint8_t*>(data.bytes.data() + start);
    // PBM bits already use 1 for black, as the model does, so they are copied unchanged.
    if (h.packedBits) {
        for (size_t i = 0; i < have; ++i)
            out[i] = in[i];
        // Padding bits in the last byte are cleared only when the whole row is present; width 10
        // keeps 10 % 8 = 2 bits, mask 0xC0.
        if (h.width % 8 != 0 && have == fileRow)
            out[have - 1] &= uint8_t(0xFF << (8 - h.width % 8));
        return;
    }
    // Stops at the last whole pixel in the file or at the span's end, whichever comes first.
    const int32_t pixels = std::min(int32_t(have / size_t(h.depth)), first + count);
    for (int32_t x = first; x < pixels; ++x) {
        const uint8_t* s = in + size_t(x) * h.depth;
        switch (h.kind) {
        case 4:
            // P7 BLACKANDWHITE stores 0 for black, so zero samples set the model's bit.
            if (s[0] == 0)
                out[x / 8] |= uint8_t(0x80 >> (x % 8));
            break;
        case 3:
            out[x] = scaled(s[0], h.maxval);
            break;
        default:
            for (int32_t c = 0; c < 3; ++c)
                out[4 * x + c] = scaled(s[c], h.maxval);
            // Three-sample RGB gets opaque alpha.
            out[4 * x + 3] = h.depth == 4 ? scaled(s[3], h.maxval) : 255;
            break;
        }
    }
}

// Rows of a rectangle of one image, top to bottom. A row the raster does
// not hold whole reads as zeros past its end, and is told as not read once
// the iterator stands on it.
class PamRowIterator : public Imra::SubSamplingRowIteratorInterface, public Imra::ReadFailureInterface {
public:
    // Starts on the whole image with no sub-sampling; _full holds one decoded model row of the
    // full width.
    PamRowIterator(std::shared_ptr<PamData> data, const PamHeader& h, PamCounters& counters)
        : _data(std::move(data)), _h(h), _counters(counters), _full(size_t(modelRowBytes(h))) {
        resetRegion();
    }
    // Sized for the columns delivered, the sub-sampled width when one is set.
    int32_t getRowBytes() override {
        const int32_t columns = getNumColumns();

        return _h.kind == 1 ? columns * 4 : _h.kind == 3 ? columns : (columns + 7) / 8;
    }
    // Decodes the current source row, then moves the region's columns to the start of ROW.
    void getRow(Imra::DataBuffer& row) override {
        if (_sub.width > 0) {
            getSubsampledRow(row);
            return;
        }
        ++_counters.rowsCopied;
        modelRow(*_data, _h, _row, _full.data(), _first.x, getNumColumns());
        uint8_t* out = row.getData();
        const int32_t columns = getNumColumns();
        // Bits are shifted so column _first.x lands on the top bit of byte 0; with _first.x 3,
        // source bit 0x10 of byte 0 becomes output bit 0x80.
        if (_h.kind == 4) {
            std::memset(out, 0, size_t(getRowBytes()));
            for (int32_t i = 0; i < columns; ++i) {
                const int32_t x = _first.x + i;
                if (_full[size_t(x / 8)] & (0x80 >> (x % 8)))
                    out[i / 8] |= uint8_t(0x80 >> (i % 8));
            }
        } else {
            const int32_t bytes = _h.kind == 1 ? 4 : 1;
            std::memcpy(out, _full.data() + size_t(_first.x) * bytes, size_t(columns) * bytes);
        }
    }
    // Always true. In full mode the row stops at the region's last row instead of running past it,
    // while the sub-sampled counter keeps growing and getSubsampledRow clamps it.
    bool next() override {
        if (_sub.width > 0)
            ++_outRow;
        else if (_row < _last.y)
            ++_row;
        noteMissingRow();
        return true;
    }
    // Reports the first missing row found; once set, the reason stays.
    bool getReadFailure(Imra::StringBuffer& reason) override {
        if (_failure.empty())
            return false;
        reason = Imra::AsciiStringBuffer(_failure.c_str());
        return true;
    }
    int32_t getNumRows() override { return _sub.width > 0 ? _sub.height : _last.y - _first.y + 1; }
    int32_t getNumColumns() override { return _sub.width > 0 ? _sub.width : _last.x - _first.x + 1; }
    // Must come before the first getRow: it puts the iterator on the region's first row and
    // records the region in the codec's counters.
    void start() override {
        _outRow = 0;
        _row = _first.y;
        ++_counters.iteratorsStarted;
        _counters.regionFirst = _first;
        _counters.regionLast = _last;
        noteMissingRow();
    }
    void finish() override {}
    // Leaves any sub-sampled size in place.
    void resetRegion() override {
        _first = Imra::Offset(0, 0);
        _last = Imra::Offset(_h.width - 1, _h.height - 1);
        _row = 0;
    }
    // Clamped into the image; call before setRegionEnd, which clamps the end to be no less than
    // the current start.
    void setRegionStart(int32_t row, int32_t column) override {
        _first = Imra::Offset(std::clamp(column, 0, _h.width - 1), std::clamp(row, 0, _h.height - 1));
        _row = _first.y;
    }
    void getRegionStart(int32_t& row, int32_t& column) override {
        row = _first.y;
        column = _first.x;
    }
    void setRegionEnd(int32_t row, int32_t column) override {
        _last = Imra::Offset(std::clamp(column, _first.x, _h.width - 1), std::clamp(row, _first.y, _h.height - 1));
    }
    void getRegionEnd(int32_t& row, int32_t& column) override {
        row = _last.y;
        column = _last.x;
    }
    // Non-positive sizes are ignored; once set, no call here clears the sub-sampled size.
    void setSubsampledSize(const Imra::Size& size) override {
        if (size.width > 0 && size.height > 0)
            _sub = size;
    }

private:
    // A row is missing when its last byte lies past the data; e.g. P5 4x3 with raster at 11 in 19
    // bytes: row 2 would end at 11 + 4 * 3 = 23, so the reason names row 2 of 3. Only checked
    // outside sub-sampling.
    void noteMissingRow() {
        const size_t fileRow = _h.packedBits ? size_t(_h.width + 7) / 8 : size_t(_h.width) * _h.depth;
        if (_failure.empty() && _sub.width == 0 && _h.raster + fileRow * size_t(_row + 1) > _data->bytes.size())
            _failure = "PAM file ends before row " + std::to_string(_row) + " of " + std::to_string(_h.height);
    }

    // Every row and column of the region at the sub-sampled size's steps
    // (gray and RGB rows).
    void getSubsampledRow(Imra::DataBuffer& row) {
        ++_counters.rowsCopied;
        const int32_t regionWidth = _last.x - _first.x + 1, regionHeight = _last.y - _first.y + 1;
        // Output rows map evenly onto the region: region height 10 at 4 rows gives source rows
        // first + 0, 2, 5, 7; 64-bit products avoid overflow. Columns map the same way below.
        const int32_t y = _first.y + int32_t(int64_t{std::min(_outRow, _sub.height - 1)} * regionHeight / _sub.height);
        modelRow(*_data, _h, y, _full.data(), 0, _h.width);
        // Copies whole pixels, so bitonal rows are not handled; chooseSubsampling refuses them.
        const int32_t bytes = _h.kind == 1 ? 4 : 1;
        for (int32_t i = 0; i < _sub.width; ++i) {
            const int32_t x = _first.x + int32_t(int64_t{i} * regionWidth / _sub.width);
            std::memcpy(row.getData() + size_t(i) * bytes, _full.data() + size_t(x) * bytes, size_t(bytes));
        }
    }

    // Width 0 means no sub-sampling.
    Imra::Size _sub{0, 0};
    int32_t _outRow = 0;
    std::shared_ptr<PamData> _data;
    PamHeader _h;
    // The codec must outlive the iterator.
    PamCounters& _counters;
    std::vector<uint8_t> _full;
    Imra::Offset _first, _last;
    // Current source row of the region in full mode.
    int32_t _row = 0;
    std::string _failure;
};

class PamFrame : public Imra::ReadImageFileFrameInterface,
                 public Imra::DirectTileReadInterface,
                 public Imra::SubSamplingInterface {
public:
    // Copies the header of image INDEX, which must be in range; openFrame checks it.
    PamFrame(std::shared_ptr<PamData> data, int32_t index, PamCodec& codec)
        : _data(std::move(data)), _index(index), _h(_data->images[size_t(index)]), _codec(codec) {}

    // Every mode beyond sequential depends on the codec's options.
    bool supportsAccess(int32_t mode) override {
        switch (mode) {
        case Imra::kAccessSequential:
            return true;
        case Imra::kAccessDirectTile:
            return _codec.options.tileSide > 0;
        case Imra::kAccessRegion:
            return _codec.options.anyRow;
        case Imra::kAccessReserved:
            return _codec.options.subsampling > 0;
        default:
            return false;
        }
    }
    // A reduction by at least the codec's factor is delivered at 1/factor,
    // rounded up.
    bool chooseSubsampling(const Imra::Size& full, const Imra::Size& target, Imra::Size& achievable,
                           Imra::Size& request) override {
        // Example: factor 2, full 101x50, target 40x20: 80 <= 101 and 40 <= 50, so 51x25 is
        // offered. Bitonal frames never sub-sample.
        const int32_t f = _codec.options.subsampling;
        if (f <= 0 || _h.kind == 4 || int64_t{target.width} * f > full.width ||
            int64_t{target.height} * f > full.height)
            return false;
        achievable = Imra::Size((full.width + f - 1) / f, (full.height + f - 1) / f);
        request = achievable;
        return true;
    }
    int32_t getFrameIndex() override { return _index; }
    void getSize(int32_t& height, int32_t& width) override {
        height = _h.height;
        width = _h.width;
    }
    // Gray frames are reported as kind 2 when the codec's options give palette entries.
    int32_t getDataModelKind() override { return paletted() ? 2 : _h.kind; }
    int32_t getPixelType() override { return _h.kind == 1 ? Imra::kPixel32Bit : _h.kind == 3 ? 1 : 0; }
    int32_t getBitsPerPixel() override { return _h.bitsUsed; }
    int32_t getOrientation() override { return _codec.options.orientation; }
    int32_t getPaletteSize() override { return paletted() ? _codec.options.paletteEntries : 0; }
    // Fills 3 * n bytes with 1, 2, 3 and so on (wrapping past 255) rather than colours from the
    // file, and returns the byte count.
    int32_t getPalette(int32_t count, uint8_t* entries) override {
        const int32_t n = paletted() ? std::min(count, _codec.options.paletteEntries) : 0;
        for (int32_t i = 0; i < 3 * n; ++i)
            entries[i] = uint8_t(i + 1);
        return 3 * n;
    }
    // Each call makes a fresh iterator sharing this frame's data.
    Imra::RowIteratorInterface* createRowIterator() override {
        return new PamRowIterator(_data, _h, _codec.counters);
    }
    bool hasTiles(int32_t, int32_t) override { return _codec.options.tileSide > 0; }
    Imra::FormatCodecPropertySetIterator* createPropertySetIterator() override {
        auto* set = new Imra::FormatCodecPropertySetIterator(1);
        Imra::FormatCodecSampleFormatProperty unsignedSamples(Imra::FormatCodecSampleFormatProperty::kUnsigned);
        set->addEntry(&unsignedSamples);
        return set;
    }
    Imra::FormatCodecPropertyInterface* getPropertyByName(const Imra::StringBuffer&) override { return nullptr; }
    Imra::FormatCodecPropertyInterface* getPropertyById(int32_t id) override {
        // Each call returns a new property object.
        return id == Imra::kSampleFormatProperty
                   ? new Imra::FormatCodecSampleFormatProperty(Imra::FormatCodecSampleFormatProperty::kUnsigned)
                   : nullptr;
    }

    // 0 unless the options ask for square tiles.
    int32_t getTileSize(int32_t) override { return _codec.options.squareTiles ? _codec.options.tileSide : 0; }
    // BUFFER must hold side rows of the tile's model row bytes; it is zeroed first, so parts of
    // edge tiles past the image stay zero. Example: gray width 100, side 64: tile column 1 fills x
    // 64 to 99 and leaves the rest zero.
    bool readTile(int32_t tileRow, int32_t tileColumn, void* buffer) override {
        ++_codec.counters.tilesRead;
        const int32_t side = _codec.options.tileSide;
        // A header with the tile's width gives the tile's row bytes through modelRowBytes.
        const PamHeader tile = [&] {
            PamHeader t = _h;
            t.width = side;
            return t;
        }();
        const int32_t tileRowBytes = modelRowBytes(tile);
        std::vector<uint8_t> row(size_t(modelRowBytes(_h)));
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, size_t(tileRowBytes) * side);
        for (int32_t r = 0; r < side; ++r) {
            const int32_t y = tileRow * side + r;
            if (y >= _h.height)
                break;
            // Only the tile's columns are decoded for gray and RGB; bitonal rows decode whole.
            modelRow(*_data, _h, y, row.data(), tileColumn * side, side);
            for (int32_t c = 0; c < side; ++c) {
                const int32_t x = tileColumn * side + c;
                if (x >= _h.width)
                    break;
                uint8_t* d = out + size_t(r) * tileRowBytes;
                if (_h.kind == 4) {
                    // Source bit x moves to bit c of the tile row.
                    if (row[size_t(x / 8)] & (0x80 >> (x % 8)))
                        d[c / 8] |= uint8_t(0x80 >> (c % 8));
                } else {
                    const int32_t bytes = _h.kind == 1 ? 4 : 1;
                    std::memcpy(d + size_t(c) * bytes, row.data() + size_t(x) * bytes, size_t(bytes));
                }
            }
        }
        return true;
    }

private:
    bool paletted() const { return _codec.options.paletteEntries > 0 && _h.kind == 3; }

    std::shared_ptr<PamData> _data;
    int32_t _index;
    PamHeader _h;
    PamCodec& _codec;
};

class PamReadFile : public Imra::ReadImageFileInterface {
public:
    // Each reader counts as one opened file.
    PamReadFile(std::shared_ptr<PamData> data, PamCodec& codec) : _data(std::move(data)), _codec(codec) {
        ++_codec.counters.filesOpened;
    }
    Imra::ImageFormatCodec* getFormatCodec() override { return &_codec; }
    Imra::FileSpecifier& getFileSpecifier() override { return _data->file; }
    int32_t isValid() override { return 1; }
    Imra::FileSpecifier& copyFileSpecifier(Imra::FileSpecifier& out) override {
        out.assign(_data->file);
        return out;
    }
    int32_t getNumFrames() override { return int32_t(_data->images.size()); }
    // Each valid call gives a new frame.
    Imra::ReadImageFileFrameInterface* openFrame(int32_t index) override {
        if (index < 0 || index >= getNumFrames())
            return nullptr;
        return new PamFrame(_data, index, _codec);
    }

private:
    std::shared_ptr<PamData> _data;
    PamCodec& _codec;
};

// Null only when no image header was readable; a file whose last raster is cut short still opens.
Imra::ReadImageFileInterface* readerOf(std::shared_ptr<PamData> data, PamCodec& codec) {
    if (scan(*data) > 0 && data->images.empty())
        return nullptr;
    if (data->images.empty())
        return nullptr;
    return new PamReadFile(std::move(data), codec);
}

// ---------------------------------------------------------------------------
// Writing

class PamWriteFrame : public Imra::WriteImageFileFrameInterface {
public:
    void setSize(int32_t h, int32_t w) override {
        height = h;
        width = w;
    }
    void setDataModelKind(int32_t k) override { kind = k; }
    void setStorageBits(int32_t bits) override { storage = bits; }
    void setBitsPerPixel(int32_t bits) override { bitsUsed = bits; }
    // Clamped to 0..256 entries of three bytes.
    void setPaletteSize(int32_t entries) override { palette.resize(size_t(std::clamp(entries, 0, 256)) * 3); }
    // Copies as many bytes as the last setPaletteSize allowed, so that call must come first.
    void setPalette(const uint8_t* entries) override { std::memcpy(palette.data(), entries, palette.size()); }
    Imra::FormatCodecPropertySetIterator* createPropertySetIterator() override {
        auto* set = new Imra::FormatCodecPropertySetIterator(int32_t(properties.size()) + 1);
        for (const auto& p : properties)
            set->addEntry(p.get());
        return set;
    }
    Imra::FormatCodecPropertyInterface* getPropertyByName(const Imra::StringBuffer&) override { return nullptr; }
    Imra::FormatCodecPropertyInterface* getPropertyById(int32_t id) override {
        for (const auto& p : properties)
            if (p->getId() == id)
                return p->clone();
        return nullptr;
    }
    // Only the sample format is known to PAM.
    bool setProperty(Imra::FormatCodecPropertyInterface* property) override {
        if (property == nullptr || property->getId() != Imra::kSampleFormatProperty)
            return false;
        // Keeps its own clone; the caller still owns PROPERTY.
        properties.emplace_back(property->clone());
        return true;
    }
    void clearProperties() override { properties.clear(); }
    // Only the size is required.
    bool requiredPropertiesSet() override { return width > 0 && height > 0; }

    int32_t height = 0, width = 0, kind = 0, storage = 0, bitsUsed = 0;
    std::vector<uint8_t> palette;
    std::vector<std::unique_ptr<Imra::FormatCodecPropertyInterface>> properties;
};

class PamWriteFile : public Imra::WriteImageFileInterface {
public:
    PamWriteFile(PamCodec& codec, Imra::DataStreamInterface* stream) : _codec(codec), _stream(stream) {}
    Imra::WriteImageFileFrameInterface* createFrame() override {
        // A frame is offered once there is a stream or open has succeeded.
        return _stream != nullptr || !_path.empty() ? new PamWriteFrame() : nullptr;
    }
    Imra::ImageFormatCodec* getFormatCodec() override { return &_codec; }
    bool open(const Imra::FileSpecifier& file) override {
        const std::string path = Imra::textOf(file.getPath());
        // Only kind 0 specifiers; opening the ofstream here already creates or empties the file.
        if (file.getKind() != 0 || !std::ofstream(path, std::ios::binary))
            return false;
        _path = path;
        _file.assign(file);
        return true;
    }
    Imra::FileSpecifier& getFileSpecifier() override { return _file; }
    int32_t queryWriterFlag() override { return 1; }
    Imra::FileSpecifier& copyFileSpecifier(Imra::FileSpecifier& out) override {
        out.assign(_file);
        return out;
    }
    // 0 written, 1 not written, 2 stopped by the row source.
    int32_t writeFrame(Imra::WriteImageFileFrameInterface* frame, Imra::RowIteratorInterface* rows) override {
        auto* f = dynamic_cast<PamWriteFrame*>(frame);
        if (f == nullptr || rows == nullptr)
            return 1;
        const int32_t w = f->width, h = f->height;
        std::ostringstream out;
        // Only 32-bit RGB keeps alpha, written as P7 RGB_ALPHA; other RGB and palette frames
        // become P6.
        const bool alpha = f->kind == Imra::kRgbKind && f->bitsUsed == 32;
        if (f->kind == Imra::kBitonalKind)
            out << "P4\n" << w << ' ' << h << '\n';
        else if (f->kind == Imra::kGrayKind)
            out << "P5\n" << w << ' ' << h << "\n255\n";
        else if (alpha)
            out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        else
            out << "P6\n" << w << ' ' << h << "\n255\n";
        // At least 8 bytes even for tiny rows.
        Imra::DataBuffer row(std::max(rows->getRowBytes(), 8));
        int32_t answer = 0;
        rows->start();
        for (int32_t y = 0; y < h; ++y) {
            rows->getRow(row);
            const uint8_t* p = row.getData();
            std::string line;
            for (int32_t x = 0; x < w; ++x) {
                switch (f->kind) {
                case Imra::kBitonalKind:
                    break;
                case Imra::kGrayKind:
                    line += char(p[x]);
                    break;
                case Imra::kPaletteKind: {
                    // The index byte is used only with 8-bit storage, otherwise every pixel takes
                    // entry 0; entries past the palette write zeros.
                    const size_t entry = size_t(f->storage == 8 ? p[x] : 0) * 3;
                    for (int32_t c = 0; c < 3; ++c)
                        line += char(entry + 2 < f->palette.size() ? f->palette[entry + size_t(c)] : 0);
                    break;
                }
                default:
                    // Model RGB pixels are 4 bytes; 3 or 4 of each are kept.
                    line.append(reinterpret_cast<const char*>(p + 4 * x), alpha ? 4 : 3);
                    break;
                }
            }
            // Packed rows are copied with the padding bits past the width cleared; width 10 keeps
            // mask 0xC0 on byte 1.
            if (f->kind == Imra::kBitonalKind)
                for (int32_t i = 0; i < (w + 7) / 8; ++i)
                    line += char(p[i] & (i == (w - 1) / 8 && w % 8 ? 0xFF << (8 - w % 8) : 0xFF));
            out << line;
            // next is called after every row, the last one included; a false answer stops the loop
            // and the rows so far are still written.
            if (!rows->next()) {
                answer = 2;
                break;
            }
        }
        const std::string bytes = out.str();
        // The whole file goes out in one write.
        if (_stream != nullptr)
            return _stream->write(int32_t(bytes.size()), bytes.data()) ? answer : 1;
        // Opening again truncates whatever open left there.
        std::ofstream file(_path, std::ios::binary);
        file.write(bytes.data(), std::streamsize(bytes.size()));
        return file ? answer : 1;
    }

private:
    PamCodec& _codec;
    Imra::DataStreamInterface* _stream;
    std::string _path;
    Imra::FileSpecifier _file;
};

}  // namespace

// ---------------------------------------------------------------------------
// PamCodec

int32_t PamCodec::getCodecVersion(int32_t& major, int32_t& minor, int32_t& build) {
    major = 1;
    minor = 0;
    build = 1;
    // Returns the build number, 1.
    return build;
}

void PamCodec::getApiVersion(int32_t& major, int32_t& minor) {
    major = Imra::kCodecApiMajor;
    minor = 0;
}

// Only the sample format property.
bool PamCodec::supportsProperty(int32_t id, const Imra::StringBuffer*) { return id == Imra::kSampleFormatProperty; }

bool PamCodec::getFileTypeText(int32_t, Imra::StringBuffer& text) { return setText(text, "pam"); }
bool PamCodec::getName(Imra::StringBuffer& text) { return setText(text, "PAM"); }
bool PamCodec::getDescription(Imra::StringBuffer& text) { return setText(text, "Portable arbitrary map"); }
bool PamCodec::getNoticeText(Imra::StringBuffer& text) { return setText(text, ""); }

// Returns scan's answer: 0 readable, 1 netpbm but unsupported, 2 no header, 3 raster cut short.
int32_t PamCodec::identify(const Imra::FileSpecifier& file, Imra::CorrelationFileLocatorInterface*) {
    PamData data;
    if (!readWholeFile(file, data.bytes))
        return Imra::kIdentifyNotThisFormat;
    return scan(data);
}

bool PamCodec::canEncode(const Imra::DataModel& model, int32_t width, int32_t height) {
    // Any model kind but the generic one, with a positive size.
    return model.getKind() != Imra::kGenericKind && width > 0 && height > 0;
}

Imra::ReadImageFileInterface* PamCodec::openReadFile(const Imra::FileSpecifier& file,
                                                     Imra::CorrelationFileLocatorInterface*) {
    // The correlation locator is ignored.
    return openReadFile(file);
}

Imra::ReadImageFileInterface* PamCodec::openReadFile(const Imra::FileSpecifier& file) {
    auto data = std::make_shared<PamData>();
    if (!readWholeFile(file, data->bytes))
        return nullptr;
    data->file.assign(file);
    return readerOf(std::move(data), *this);
}

// Writing to a path needs the codec's writes flag, and open must succeed before createFrame gives
// a frame.
Imra::WriteImageFileInterface* PamCodec::openWriteFile() { return writes ? new PamWriteFile(*this, nullptr) : nullptr; }

Imra::ReadImageFileInterface* PamCodec::openReadFile(Imra::ReadImageFileInterface& other) {
    // Re-reads from the other reader's file specifier.
    return openReadFile(other.getFileSpecifier());
}

Imra::ReadImageFileInterface* PamCodec::openReadStream(Imra::DataStreamInterface* stream) {
    if (stream == nullptr || !stream->open(Imra::DataStreamInterface::kRead))
        return nullptr;
    auto data = std::make_shared<PamData>();
    char chunk[4096];
    // Reads 4096-byte chunks until the stream returns no bytes; the stream is left open.
    for (;;) {
        int32_t count = 0;
        stream->read(int32_t(sizeof chunk), chunk, count);
        if (count <= 0)
            break;
        data->bytes.append(chunk, size_t(count));
    }
    return readerOf(std::move(data), *this);
}

Imra::WriteImageFileInterface* PamCodec::openWriteStream(Imra::DataStreamInterface* stream) {
    // The stream is not opened here.
    return stream != nullptr ? new PamWriteFile(*this, stream) : nullptr;
}

// ---------------------------------------------------------------------------
// MemoryStream

void MemoryStream::read(int32_t length, void* buffer, int32_t& count) {
    // A position past the end reads nothing; negative lengths count as 0.
    const size_t n = std::min(size_t(std::max(length, 0)), bytes.size() - std::min(position, bytes.size()));
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    count = int32_t(n);
}

bool MemoryStream::write(int32_t length, const void* data) {
    // Always appends at the end, whatever the read position.
    bytes.append(static_cast<const char*>(data), size_t(std::max(length, 0)));
    return true;
}

}  // namespace pamcodec
