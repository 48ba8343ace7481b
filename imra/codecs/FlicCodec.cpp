#include "imra/codecs/FlicCodec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "imra/DataModel.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

namespace {

constexpr int64_t kHeaderBytes = 128;
constexpr int64_t kChunkHeaderBytes = 6;
constexpr int64_t kFrameHeaderBytes = 16;

enum FlicChunk : uint16_t {
    kColor256 = 4,
    kWordDelta = 7,
    kColor64 = 11,
    kByteDelta = 12,
    kBlack = 13,
    kByteRun = 15,
    kCopy = 16,
    kFrame = 0xF1FA,
};

bool hasData(uint16_t type) {
    return type == kColor256 || type == kWordDelta || type == kColor64 || type == kByteDelta || type == kByteRun ||
           type == kCopy;
}

// The bytes of one chunk, read front to back; a read past the end fails
// and the chunk's decoding stops there.
class ChunkReader {
public:
    explicit ChunkReader(const std::vector<uint8_t>& data) : _data(data.data()), _size(data.size()) {}

    bool has(size_t count) const { return count <= _size - _at; }
    size_t left() const { return _size - _at; }
    uint8_t u8() { return _data[_at++]; }
    int8_t s8() { return static_cast<int8_t>(_data[_at++]); }
    uint16_t u16() {
        const uint16_t value = le16(_data + _at);
        _at += 2;
        return value;
    }
    // COUNT bytes from here (fewer at the end); moves past them.
    const uint8_t* take(size_t& count) {
        count = std::min(count, left());
        const uint8_t* at = _data + _at;
        _at += count;
        return at;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

// Writes into row Y of ROWS (nothing when Y lies outside), clipped to its
// WIDTH pixels. The row is made at its first write; filling a row not made
// yet with 0 leaves it so.
class RowWriter {
public:
    RowWriter(FlicRows& rows, int64_t y, int64_t width)
        : _rows(y >= 0 && static_cast<uint64_t>(y) < rows.size() ? &rows : nullptr), _y(y), _width(width) {}

    void fill(int64_t x, int64_t count, uint8_t value) {
        int64_t from = 0, to = 0;
        if (value == 0 && _pixels == nullptr && (_rows == nullptr || _rows->row(static_cast<size_t>(_y)) == nullptr))
            return;
        if (uint8_t* pixels = clip(x, count, from, to))
            std::memset(pixels + from, value, static_cast<size_t>(to - from));
    }
    void copy(int64_t x, const uint8_t* bytes, int64_t count) {
        int64_t from = 0, to = 0;
        if (uint8_t* pixels = clip(x, count, from, to))
            std::memcpy(pixels + from, bytes + (from - x), static_cast<size_t>(to - from));
    }

private:
    // The row, made when needed, when X .. X + COUNT reaches into it; FROM
    // and TO are the part inside.
    uint8_t* clip(int64_t x, int64_t count, int64_t& from, int64_t& to) {
        from = std::max<int64_t>(x, 0);
        to = std::min(x + count, _width);
        if (_rows == nullptr || from >= to)
            return nullptr;
        if (_pixels == nullptr)
            _pixels = _rows->make(static_cast<size_t>(_y));
        return _pixels;
    }

    FlicRows* _rows;  // null for a row outside the frame
    int64_t _y;
    int64_t _width;
    uint8_t* _pixels = nullptr;
};

constexpr size_t kRowBlockBytes = size_t{1} << 20;

constexpr const char* kNoFrame = "FLIC file holds no frame: ";

}  // namespace

void FlicRows::reset(int32_t height, int32_t width) {
    _width = static_cast<size_t>(std::max(width, 0));
    _rows.assign(static_cast<size_t>(std::max(height, 0)), nullptr);
    clear();
}

void FlicRows::clear() {
    std::fill(_rows.begin(), _rows.end(), nullptr);
    _blocks.clear();
    _next = nullptr;
    _rowsLeft = 0;
}

uint8_t* FlicRows::make(size_t y) {
    if (_rows[y] != nullptr)
        return _rows[y];
    if (_rowsLeft == 0) {
        _rowsLeft = std::max<size_t>(kRowBlockBytes / std::max<size_t>(_width, 1), 1);
        _rowsLeft = std::min(_rowsLeft, _rows.size());
        _blocks.emplace_back(new uint8_t[_rowsLeft * _width]);
        _next = _blocks.back().get();
    }
    _rows[y] = _next;
    _next += _width;
    --_rowsLeft;
    std::memset(_rows[y], 0, _width);
    return _rows[y];
}

FlicReadFile::FlicReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                           CorrelationPropertySetIterator* correlations)
    : CodecReadFile(codec, file, correlations) {
    CodecFile handle;
    uint8_t header[kHeaderBytes];
    if (openFile(handle) && handle.tryRead(header, sizeof header))
        setFrameCount(le16(header + 6));
}

ReadImageFileFrameInterface* FlicReadFile::makeFrame(int32_t index) {
    CodecFile file;
    uint8_t header[kHeaderBytes];
    if (index != 0 || !openFile(file) || !file.tryRead(header, sizeof header))
        return nullptr;
    const int32_t width = le16(header + 8), height = le16(header + 10);
    if (width < 1 || height < 1)
        return nullptr;
    return new FlicReadFileFrame(std::move(file), height, width, le16(header + 6));
}

FlicReadFileFrame::FlicReadFileFrame(CodecFile&& file, int32_t height, int32_t width, int32_t frames)
    : CodecReadFrame(0), _picture(std::make_shared<FlicPicture>(std::move(file), height, width, frames)) {
    FrameLayout layout;
    layout.height = height;
    layout.width = width;
    layout.kind = kPaletteKind;
    layout.pixelType = kPixel8Bit;
    layout.bitsPerPixel = 8;
    setLayout(layout);
    setPalette(_picture->palette(), 256);
}

FlicPicture::FlicPicture(CodecFile&& file, int32_t height, int32_t width, int32_t frames)
    : _file(std::move(file)), _height(height), _width(width), _frames(frames) {
    // The palette comes from the colour chunks alone; the pixel chunks are
    // passed over until the pixels are asked for.
    walk(false);
}

void FlicPicture::draw() {
    // Every row may be written, so the frame is drawn only within the
    // pixel limit.
    if (!_drawn && fitsPixelLimit(_height, _width)) {
        _rows.reset(_height, _width);
        walk(true);
    }
    _drawn = true;
}

const uint8_t* FlicPicture::row(int32_t row) {
    draw();
    return row >= 0 && static_cast<size_t>(row) < _rows.size() ? _rows.row(static_cast<size_t>(row)) : nullptr;
}

std::vector<uint8_t> FlicPicture::pixels() {
    draw();
    std::vector<uint8_t> pixels(_rows.size() == 0 ? 0 : static_cast<size_t>(_height) * _width, 0);
    for (size_t y = 0; y < _rows.size(); ++y)
        if (const uint8_t* row = _rows.row(y))
            std::memcpy(&pixels[y * static_cast<size_t>(_width)], row, static_cast<size_t>(_width));
    return pixels;
}

void FlicPicture::walk(bool draw) {
    // The budget counts chunks: at first the header's frames, then the
    // sub-chunks of the first frame. Chunks ahead of the first frame (an
    // FLC prefix) are not counted. Each chunk is followed from its start
    // plus its size, a frame chunk from the end of its own header. Every
    // chunk that lies whole inside the file is applied. A frame chunk is
    // entered whatever size it declares beyond its header: its sub-chunks
    // are judged one by one. The walk ends at the next frame chunk or when
    // the budget is spent; a file that ends before a chunk the first frame
    // counts is whole, or a chunk that declares less than its own header,
    // cuts the frame and says where. Cut before the first of the frame's
    // chunks is read, the file holds no frame.
    const int64_t fileSize = _file.size();
    int64_t at = kHeaderBytes;
    uint16_t budget = static_cast<uint16_t>(_frames);
    int32_t frameCounter = -1;
    // The first frame's chunks met so far.
    int32_t chunks = 0;
    std::vector<uint8_t> data;
    _failure.clear();
    // Names the chunk at AT: "chunk N of its first frame", or the first.
    const auto chunkName = [&]() {
        return chunks == 0 ? std::string("the first chunk of its first frame")
                           : "chunk " + std::to_string(chunks + 1) + " of its first frame";
    };
    const auto shortChunk = [&](int64_t size) {
        const std::string declared = " declares " + std::to_string(size) + " bytes, fewer than its 6-byte header";
        if (frameCounter < 0)
            _failure = kNoFrame + ("a chunk before its first frame" + declared);
        else if (chunks == 0)
            _failure = kNoFrame + (chunkName() + declared);
        else
            _failure = "FLIC file is cut at " + chunkName() + ": it" + declared;
    };
    while (budget != 0) {
        uint8_t head[kFrameHeaderBytes];
        if (!_file.tryReadAt(at, head, kChunkHeaderBytes)) {
            const std::string where = at < fileSize ? "inside" : "before";
            if (frameCounter < 0 || chunks == 0)
                _failure = kNoFrame + ("it ends " + where + " the header of ") +
                           (frameCounter < 0 ? std::string("its first frame") : chunkName());
            else
                _failure = "FLIC file ends " + where + " the header of " + chunkName();
            return;
        }
        const int64_t size = le32(head);
        const uint16_t type = le16(head + 4);
        if (type == kFrame && frameCounter >= 0)
            return;
        if (type == kFrame) {
            ++frameCounter;
            if (size < kFrameHeaderBytes) {
                _failure = kNoFrame + ("its first frame chunk declares " + std::to_string(size) +
                                       " bytes, fewer than its 16-byte header");
                return;
            }
            if (!_file.tryReadAt(at + kChunkHeaderBytes, head + kChunkHeaderBytes, 10)) {
                _failure = kNoFrame + std::string("it ends inside the header of its first frame");
                return;
            }
            budget = le16(head + kChunkHeaderBytes);
            at += kFrameHeaderBytes;
            continue;
        }
        if (size < kChunkHeaderBytes)
            return shortChunk(size);
        if (size > fileSize - at) {
            if (frameCounter >= 0)
                _failure = "FLIC file ends inside a chunk of its first frame";
            else
                _failure = kNoFrame + std::string("it ends inside a chunk before its first frame");
            return;
        }
        if (frameCounter >= 0) {
            --budget;
            ++chunks;
        }
        const bool colors = type == kColor256 || type == kColor64;
        if (type == kBlack) {
            _rows.clear();
        } else if (hasData(type) && (draw || colors)) {
            data.resize(static_cast<size_t>(size - kChunkHeaderBytes));
            if (!_file.tryReadAt(at + kChunkHeaderBytes, data.data(), data.size()))
                return;
            apply(type, data);
        }
        at += size;
    }
}

void FlicPicture::apply(uint16_t type, const std::vector<uint8_t>& data) {
    switch (type) {
    case kColor256:
        setColors(data, 0);
        break;
    case kColor64:
        setColors(data, 2);
        break;
    case kByteRun:
        byteRun(data);
        break;
    case kCopy:
        // The rows the data reaches, the last perhaps in part.
        for (size_t at = 0, y = 0; at < data.size() && y < _rows.size(); at += static_cast<size_t>(_width), ++y) {
            RowWriter row(_rows, static_cast<int64_t>(y), _width);
            row.copy(0, data.data() + at, static_cast<int64_t>(std::min(data.size() - at, size_t(_width))));
        }
        break;
    case kByteDelta:
        byteDelta(data);
        break;
    case kWordDelta:
        wordDelta(data);
        break;
    default:
        break;
    }
}

void FlicPicture::setColors(const std::vector<uint8_t>& data, int shift) {
    ChunkReader in(data);
    if (!in.has(2))
        return;
    const uint16_t packets = in.u16();
    int32_t index = 0;
    for (uint16_t p = 0; p < packets && in.has(2); ++p) {
        index += in.u8();
        int32_t count = in.u8();
        if (count == 0)
            count = 256;
        for (int32_t i = 0; i < count; ++i, ++index) {
            if (!in.has(3))
                return;
            const uint8_t rgb[3] = {in.u8(), in.u8(), in.u8()};
            if (index < 256)
                for (int c = 0; c < 3; ++c)
                    _palette[3 * index + c] = static_cast<uint8_t>(rgb[c] << shift);
        }
    }
}

void FlicPicture::byteRun(const std::vector<uint8_t>& data) {
    ChunkReader in(data);
    for (int32_t y = 0; y < _height; ++y) {
        if (!in.has(1))
            return;
        in.u8();  // the old packet count, not used
        RowWriter row(_rows, y, _width);
        int64_t x = 0;
        while (x < _width) {
            if (!in.has(2))
                return;
            const int8_t count = in.s8();
            if (count < 0) {
                size_t length = static_cast<size_t>(-count);
                const uint8_t* bytes = in.take(length);
                row.copy(x, bytes, static_cast<int64_t>(length));
                x += -count;
            } else {
                row.fill(x, count, in.u8());
                x += count;
            }
        }
    }
}

void FlicPicture::byteDelta(const std::vector<uint8_t>& data) {
    ChunkReader in(data);
    if (!in.has(4))
        return;
    const int64_t first = in.u16();
    const uint16_t lines = in.u16();
    for (int64_t y = first; y < first + lines; ++y) {
        if (!in.has(1))
            return;
        RowWriter row(_rows, y, _width);
        const uint8_t packets = in.u8();
        int64_t x = 0;
        for (uint8_t p = 0; p < packets; ++p) {
            if (!in.has(2))
                return;
            x += in.u8();
            const int8_t count = in.s8();
            if (count >= 0) {
                size_t length = static_cast<size_t>(count);
                const uint8_t* bytes = in.take(length);
                row.copy(x, bytes, static_cast<int64_t>(length));
                x += count;
            } else {
                if (!in.has(1))
                    return;
                row.fill(x, -count, in.u8());
                x += -count;
            }
        }
    }
}

void FlicPicture::wordDelta(const std::vector<uint8_t>& data) {
    ChunkReader in(data);
    if (!in.has(2))
        return;
    int32_t lines = in.u16();
    int64_t y = 0;
    while (lines > 0) {
        if (!in.has(2))
            return;
        const uint16_t word = in.u16();
        RowWriter row(_rows, y, _width);
        switch (word & 0xC000) {
        case 0xC000:  // skip lines: the word's magnitude as a negative number
            y += -static_cast<int64_t>(static_cast<int16_t>(word));
            continue;
        case 0x8000:  // the last pixel of the line
            row.fill(_width - 1, 1, static_cast<uint8_t>(word));
            continue;
        case 0x4000:  // undefined, passed over
            continue;
        default:
            break;
        }
        int64_t x = 0;
        for (uint16_t p = 0; p < word; ++p) {
            if (!in.has(2))
                return;
            x += in.u8();
            const int8_t count = in.s8();
            if (count > 0) {
                size_t length = 2 * static_cast<size_t>(count);
                const uint8_t* bytes = in.take(length);
                row.copy(x, bytes, static_cast<int64_t>(length));
                x += 2 * count;
            } else if (count < 0) {
                if (!in.has(2))
                    return;
                const uint8_t pair[2] = {in.u8(), in.u8()};
                for (int32_t i = 0; i < -count; ++i, x += 2)
                    row.copy(x, pair, 2);
            }
        }
        ++y;
        --lines;
    }
}

RowIteratorInterface* FlicReadFileFrame::createRowIterator() {
    return new FlicRowIterator(_picture, layout().height, layout().width);
}

FlicRowIterator::FlicRowIterator(std::shared_ptr<FlicPicture> picture, int32_t height, int32_t width)
    : CodecRowIterator(height, width, 8), _picture(std::move(picture)) {
    if (limitFrame("FLIC") && !_picture->failure().empty())
        failRead(_picture->failure());
}

void FlicRowIterator::readRow(int32_t row, uint8_t* out) {
    // A row no chunk wrote into stays as the base delivers it: all 0.
    if (const uint8_t* pixels = _picture->row(row))
        std::memcpy(out, pixels, static_cast<size_t>(frameColumns()));
}

ReadImageFileInterface* FlicFormatCodec::createReadFile(const FileSpecifier& file,
                                                        CorrelationPropertySetIterator* correlations,
                                                        CorrelationFileLocatorInterface*) {
    return new FlicReadFile(this, file, correlations);
}

}  // namespace Imra
