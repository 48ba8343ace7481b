/*
 * Compresses and decompresses byte streams carried by YT_Stream in two schemes: zlib deflate with
 * the seed table as preset dictionary, and an LZ token format whose history is first filled from
 * the seed table. Each compressor's start writes a '{' marker carrying its id, write feeds bytes
 * in, and finish drains what is held and ends with '}', so start must come before any write and
 * finish must come last. The LZ compressor queues input in pending_, finds matches through hash
 * chains over a ring history and builds tokens in out_, which is then written to the stream. Both
 * readers pull raw bytes through stream_.actions.read; at their end mark they set
 * stream_.compression_kind to 0 and hand unread input back to the stream as look-ahead.
 */
#include "y2d/YT_Compression.h"

#include <algorithm>

#include "y2d/YT_Stream.h"

// Seven bytes: '{', four zero bytes, then the id low byte first, so id 0x0102 ends in 0x02 0x01.
YT_Result::Enum yt_write_compression_marker(YT_Stream& stream, int id) {
    uint8_t marker[7] = {'{', 0, 0, 0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    return stream.write_out(sizeof marker, marker);
}

namespace {

// Z_MEM_ERROR becomes No_Memory; every other zlib failure code becomes Not_For_This_Object.
YT_Result::Enum zlib_failure(int z) { return z == Z_MEM_ERROR ? YT_Result::No_Memory : YT_Result::Not_For_This_Object; }

}  // namespace

// ---------------------------------------------------------------------------
// Deflate: level 7, window bits 15, memory level 9, default strategy, the
// seed table's first bytes as the preset dictionary.

YT_Deflate_Compressor::~YT_Deflate_Compressor() {
    if (initialised_)
        deflateEnd(&z_);
}

// The marker goes out before zlib is set up, so it is already on the stream even if initialisation
// then fails.
YT_Result::Enum YT_Deflate_Compressor::start() {
    YT_TRY(yt_write_compression_marker(stream_, kYT_Deflate_Compression_Id));
    z_ = z_stream();
    int z = deflateInit2(&z_, 7, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    if (z != Z_OK)
        return zlib_failure(z);
    // Set before the dictionary call, so the destructor still calls deflateEnd if that call fails.
    initialised_ = true;
    // zlib accepts a preset dictionary only right after initialisation and before the first
    // deflate call, which is why this comes here and not in write.
    z = deflateSetDictionary(&z_, YT_Seed_Table, static_cast<uInt>(kYT_Seed_Dictionary_Size));
    if (z != Z_OK)
        return zlib_failure(z);
    z_.next_out = out_;
    z_.avail_out = sizeof out_;
    active_ = true;
    return YT_Result::Ok;
}

// Calls deflate until it stops: on a full out_ it writes the whole buffer and tries again; a
// partly filled out_ stays in memory until a later call fills it or finish writes the remainder.
YT_Result::Enum YT_Deflate_Compressor::run(int flush) {
    for (;;) {
        int z = deflate(&z_, flush);
        if (z != Z_OK && z != Z_BUF_ERROR && z != Z_STREAM_END)
            return zlib_failure(z);
        if (z_.avail_out == 0) {
            YT_TRY(stream_.write_out(sizeof out_, out_));
            z_.next_out = out_;
            z_.avail_out = sizeof out_;
            continue;
        }
        // With Z_FINISH, only Z_STREAM_END shows that all pending output has been produced.
        if (flush == Z_FINISH && z != Z_STREAM_END)
            continue;
        // Without finishing, it stops once zlib has taken all the input given to it.
        if (flush != Z_FINISH && z_.avail_in != 0)
            continue;
        return YT_Result::Ok;
    }
}

YT_Result::Enum YT_Deflate_Compressor::write(size_t count, const uint8_t* bytes) {
    while (count > 0) {
        // avail_in is a zlib uInt, so large inputs are fed in slices of at most 2^30 bytes.
        uInt n = static_cast<uInt>(std::min<size_t>(count, 1u << 30));
        z_.next_in = const_cast<Bytef*>(bytes);
        z_.avail_in = n;
        YT_TRY(run(Z_NO_FLUSH));
        bytes += n;
        count -= n;
    }
    return YT_Result::Ok;
}

// Clears active_ before anything can fail, so a failed finish still leaves the compressor marked
// inactive.
YT_Result::Enum YT_Deflate_Compressor::finish() {
    active_ = false;
    z_.next_in = nullptr;
    z_.avail_in = 0;
    YT_TRY(run(Z_FINISH));
    // Bytes left in the partly filled out_ after the final run; they must go out before the
    // closing brace.
    size_t used = sizeof out_ - z_.avail_out;
    if (used > 0)
        YT_TRY(stream_.write_out(used, out_));
    deflateEnd(&z_);
    initialised_ = false;
    uint8_t brace = '}';
    return stream_.write_out(1, &brace);
}

// ---------------------------------------------------------------------------
// Inflater.

YT_Inflater::~YT_Inflater() {
    if (initialised_)
        inflateEnd(&z_);
}

// next_in points at in_ with nothing in it, so the first inflate gives Z_BUF_ERROR, and that case
// loads the first source bytes.
YT_Result::Enum YT_Inflater::start() {
    z_ = z_stream();
    z_.next_in = in_;
    z_.avail_in = 0;
    int z = inflateInit(&z_);
    if (z != Z_OK)
        return zlib_failure(z);
    initialised_ = true;
    return YT_Result::Ok;
}

// Fills up to COUNT bytes; got always reports what was delivered, even when a source failure ends
// the call early.
YT_Result::Enum YT_Inflater::read(size_t count, size_t& got, uint8_t* buffer) {
    got = 0;
    if (ended_)
        return YT_Result::Compression_Ended;
    z_.next_out = buffer;
    // Same 2^30 cap as the deflater, because avail_out is a uInt.
    z_.avail_out = static_cast<uInt>(std::min<size_t>(count, 1u << 30));
    size_t asked = z_.avail_out;
    for (;;) {
        got = asked - z_.avail_out;
        if (z_.avail_out == 0)
            return YT_Result::Ok;
        int z = inflate(&z_, Z_SYNC_FLUSH);
        got = asked - z_.avail_out;
        switch (z) {
        case Z_OK:
            continue;
        // The compressed data stops here; anything after it in in_ belongs to the plain stream
        // that follows.
        case Z_STREAM_END: {
            ended_ = true;
            stream_.compression_kind = 0;
            // Saved before inflateEnd so the unread tail can still be handed to the stream.
            size_t left = z_.avail_in;
            const uint8_t* rest = z_.next_in;
            int e = inflateEnd(&z_);
            initialised_ = false;
            if (e != Z_OK)
                return YT_Result::Not_For_This_Object;
            if (left > 0)
                YT_TRY(stream_.install_look_ahead(left, rest));
            return YT_Result::Compression_Ended;
        }
        // The data was made with a preset dictionary; only the seed table is supplied.
        case Z_NEED_DICT:
            if (inflateSetDictionary(&z_, YT_Seed_Table, static_cast<uInt>(kYT_Seed_Dictionary_Size)) != Z_OK)
                return YT_Result::Bad_Data;  // a dictionary other than the seed table
            continue;
        // Z_BUF_ERROR with input still waiting cannot be fixed by reading more, so only an empty
        // input buffer leads to a refill.
        case Z_BUF_ERROR: {
            if (z_.avail_in != 0)
                return YT_Result::Not_For_This_Object;
            size_t n = 0;
            YT_Result::Enum r = stream_.actions.read(stream_, sizeof in_, n, in_);
            // A source that gives zero bytes with Ok becomes More_Data_Needed when nothing has
            // been delivered yet.
            if (r != YT_Result::Ok || n == 0) {
                if (got > 0)
                    return YT_Result::Ok;  // a later call meets the failure
                return r == YT_Result::Ok ? YT_Result::More_Data_Needed : r;
            }
            z_.next_in = in_;
            z_.avail_in = static_cast<uInt>(n);
            continue;
        }
        case Z_MEM_ERROR:
            return YT_Result::No_Memory;
        case Z_DATA_ERROR:
            return YT_Result::Bad_Data;
        default:
            return YT_Result::Not_For_This_Object;
        }
    }
}

// ---------------------------------------------------------------------------
// LZ compressor.

YT_LZ_Compressor::YT_LZ_Compressor(YT_Stream& stream)
    : stream_(stream), history_(kHistory), chain_heads_(65536, -1), chain_next_(kHistory, -1) {}

// Folds four bytes into 16 bits: b3 lands in bits 8 to 15, b2 in 5 to 12, b1 in 3 to 10, b0 in 0
// to 7, so every value indexes the 65536 chain heads.
uint16_t YT_LZ_Compressor::hash(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    unsigned h = b0 ^ ((b1 ^ ((b2 ^ (static_cast<unsigned>(b3) << 3)) << 2)) << 3);
    return static_cast<uint16_t>(h);
}

// Resets every table and queue so the compressor can be started again for another run.
YT_Result::Enum YT_LZ_Compressor::start() {
    std::fill(chain_heads_.begin(), chain_heads_.end(), -1);
    total_ = 0;
    YT_TRY(yt_write_compression_marker(stream_, kYT_LZ_Compression_Id));
    active_ = true;
    have_match_ = false;
    match_length_ = 0;
    literals_.clear();
    pending_.clear();
    pending_head_ = 0;
    // For stream versions up to 36 the first 65 seed bytes are left out; distances count back from
    // the newest byte, so the bytes matches point to are still the last ones loaded.
    size_t first = stream_.version() <= 36 ? 65 : 0;
    for (size_t i = first; i < kYT_Seed_Table_Size; ++i)
        add_byte(YT_Seed_Table[i], false);
    return YT_Result::Ok;
}

// Appends a byte to the ring history and, once four bytes exist, links the four-byte group that
// starts at total_-4 onto the head of its hash chain.
void YT_LZ_Compressor::add_byte(uint8_t byte, bool literal) {
    history_[static_cast<size_t>(total_ % kHistory)] = byte;
    ++total_;
    if (total_ >= 4) {
        int64_t node = total_ - 4;
        uint16_t h = hash(history_[node % kHistory], history_[(node + 1) % kHistory], history_[(node + 2) % kHistory],
                          history_[(node + 3) % kHistory]);
        chain_next_[static_cast<size_t>(node % kHistory)] = chain_heads_[h];
        chain_heads_[h] = node;
    }
    if (literal) {
        literals_.push_back(byte);
        // A run this long goes out as a token with match code 0: the reader reads 0x0F then 0xFF
        // as 15 + 255 = 270 literals and no match, so the run written here must be that long.
        if (literals_.size() == kMaxLiterals) {
            out_.push_back(0x0F);
            out_.push_back(0xFF);
            out_.insert(out_.end(), literals_.begin(), literals_.end());
            literals_.clear();
        }
    }
}

// Counts how many pending bytes match the history from NODE onward.
size_t YT_LZ_Compressor::match_length(int64_t node) const {
    size_t limit = std::min<size_t>(kMaxMatch, pending_size());
    // The count cannot pass total_, so a match is only compared against history that already
    // exists.
    limit = std::min<size_t>(limit, static_cast<size_t>(total_ - node));
    size_t n = 0;
    while (n < limit && history_[static_cast<size_t>((node + static_cast<int64_t>(n)) % kHistory)] == pending_at(n))
        ++n;
    return n;
}

// Walks the chain from NODE and keeps the longest match that beats best_length; tried_ is not
// reset here, so a repeat search shares its try budget with the first one.
void YT_LZ_Compressor::search(int64_t node, int64_t& best_position, size_t& best_length, bool& growing) {
    growing = false;
    int64_t start = history_start();
    for (; node >= start && tried_ < kChainTries; node = chain_next_[static_cast<size_t>(node % kHistory)]) {
        ++tried_;
        size_t n = match_length(node);
        if (n > best_length) {
            best_length = n;
            best_position = node;
        }
        // The match covers all pending bytes and still has room in the history and below
        // kMaxMatch, so it is kept open and not ended.
        if (n >= 4 && n == pending_size() && n < kMaxMatch && node + static_cast<int64_t>(n) < total_) {
            best_length = n;
            best_position = node;
            growing = true;  // more input may lengthen it
            return;
        }
    }
}

// Writes the token, an extra literal-count byte, the queued literals, an extra length byte and a
// two-byte distance, then moves the matched bytes into the history.
void YT_LZ_Compressor::emit_match() {
    size_t n = match_length_;
    size_t l = literals_.size();
    // Example: 20 literals and a 25-byte match give token 0xFF, extra literal byte 5, the 20
    // literals, then extra length byte 25 - 18 = 7.
    uint8_t token = static_cast<uint8_t>(std::min<size_t>(l, 15) | (n - 3 > 14 ? 0xF0 : (n - 3) << 4));
    out_.push_back(token);
    if (l > 14)
        out_.push_back(static_cast<uint8_t>(l - 15));
    out_.insert(out_.end(), literals_.begin(), literals_.end());
    literals_.clear();
    if (n - 3 > 14)
        out_.push_back(static_cast<uint8_t>(n - 18));
    // Worked out before the matched bytes join the history: with total_ 1000 and position 990 the
    // distance is 9.
    uint16_t distance = static_cast<uint16_t>(total_ - 1 - match_position_);
    out_.push_back(static_cast<uint8_t>(distance));
    out_.push_back(static_cast<uint8_t>(distance >> 8));
    for (size_t i = 0; i < n; ++i)
        add_byte(pending_at(i), false);
    drop_pending(n);
    have_match_ = false;
}

// Advances the read head of pending_; the vector is emptied when fully used and compacted only
// after 65536 used bytes, so single-byte drops don't shift it every time.
void YT_LZ_Compressor::drop_pending(size_t n) {
    pending_head_ += n;
    if (pending_head_ == pending_.size()) {
        pending_.clear();
        pending_head_ = 0;
    } else if (pending_head_ > 65536) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_));
        pending_head_ = 0;
    }
}

YT_Result::Enum YT_LZ_Compressor::flush_output() {
    if (out_.empty())
        return YT_Result::Ok;
    YT_Result::Enum r = stream_.write_out(out_.size(), out_.data());
    out_.clear();
    return r;
}

// When FINAL is false it stops as soon as more input might give a longer match; when true it turns
// every pending byte into matches or literals.
YT_Result::Enum YT_LZ_Compressor::process(bool final) {
    for (;;) {
        // Flushes on the way so out_ does not grow without bound during long inputs.
        if (out_.size() >= 8192)
            YT_TRY(flush_output());
        // A match left open by an earlier call is taken up again.
        if (have_match_) {
            // Grow the current match over the bytes that arrived since.
            size_t limit = std::min<size_t>(std::min<size_t>(kMaxMatch, pending_size()),
                                            static_cast<size_t>(total_ - match_position_));
            while (match_length_ < limit &&
                   history_[static_cast<size_t>((match_position_ + static_cast<int64_t>(match_length_)) % kHistory)] ==
                       pending_at(match_length_))
                ++match_length_;
            // Same test as in search: the match still runs to the end of pending_ and could grow.
            bool may_grow = match_length_ == pending_size() && match_length_ < kMaxMatch &&
                            match_position_ + static_cast<int64_t>(match_length_) < total_;
            if (may_grow && !final)
                return YT_Result::Ok;
            // Looks further down the chain from the current position for something longer, with
            // the current length as the bar to beat.
            if (!final) {
                bool growing = false;
                search(chain_next_[static_cast<size_t>(match_position_ % kHistory)], match_position_, match_length_,
                       growing);
                if (growing)
                    return YT_Result::Ok;
            }
            emit_match();
            continue;
        }
        // The hash needs four bytes, so fewer are held until more input arrives or the final pass
        // writes them as literals.
        if (pending_size() < 4) {
            if (!final)
                return YT_Result::Ok;
            while (pending_size() > 0) {
                add_byte(pending_at(0), true);
                drop_pending(1);
            }
            return YT_Result::Ok;
        }
        int64_t head = chain_heads_[hash(pending_at(0), pending_at(1), pending_at(2), pending_at(3))];
        if (head >= history_start()) {
            tried_ = 0;
            int64_t best_position = -1;
            // A start of 3 means search only records matches of four bytes or more.
            size_t best_length = 3;
            bool growing = false;
            search(head, best_position, best_length, growing);
            if (best_length >= 4) {
                have_match_ = true;
                match_position_ = best_position;
                match_length_ = best_length;
                if (growing && !final)
                    return YT_Result::Ok;
                emit_match();
                continue;
            }
        }
        // No usable match: the first pending byte becomes a literal.
        add_byte(pending_at(0), true);
        drop_pending(1);
    }
}

// Everything produced by this call is written before it returns; an open match or short tail stays
// in pending_.
YT_Result::Enum YT_LZ_Compressor::write(size_t count, const uint8_t* bytes) {
    pending_.insert(pending_.end(), bytes, bytes + count);
    YT_TRY(process(false));
    return flush_output();
}

YT_Result::Enum YT_LZ_Compressor::finish() {
    active_ = false;
    YT_TRY(process(true));
    // Trailing literals go out under a token whose match code is 0.
    if (!literals_.empty()) {
        size_t l = literals_.size();
        out_.push_back(static_cast<uint8_t>(std::min<size_t>(l, 15)));
        if (l > 14)
            out_.push_back(static_cast<uint8_t>(l - 15));
        out_.insert(out_.end(), literals_.begin(), literals_.end());
        literals_.clear();
    }
    // A zero token marks the end for the reader, and '}' closes the marker written by start.
    out_.push_back(0);
    out_.push_back('}');
    return flush_output();
}

// ---------------------------------------------------------------------------
// LZ decompressor.

YT_Result::Enum YT_LZ_Decompressor::start() {
    total_ = 0;
    stage_ = Read_Token;
    in_count_ = in_next_ = 0;
    // The seed table is loaded only for read versions above 22, to line up with the compressor's
    // history.
    if (stream_.read_version() > 22)
        for (size_t i = 0; i < kYT_Seed_Table_Size; ++i)
            append(YT_Seed_Table[i]);
    return YT_Result::Ok;
}

// A resumable state machine: stage_, literals_, match_length_ and match_position_ persist between
// calls, so a full buffer or a short source stops it mid-token, and the next call carries on from
// that point.
YT_Result::Enum YT_LZ_Decompressor::read(size_t count, size_t& got, uint8_t* buffer) {
    got = 0;
    const int64_t kHistory = static_cast<int64_t>(YT_LZ_Compressor::kHistory);
    // Gives one source byte, refilling in_ when empty; zero bytes with Ok becomes
    // More_Data_Needed.
    auto next_byte = [&](uint8_t& b) -> YT_Result::Enum {
        if (in_next_ == in_count_) {
            size_t n = 0;
            YT_Result::Enum r = stream_.actions.read(stream_, sizeof in_, n, in_);
            if (r != YT_Result::Ok || n == 0)
                return r == YT_Result::Ok ? YT_Result::More_Data_Needed : r;
            in_count_ = n;
            in_next_ = 0;
        }
        b = in_[in_next_++];
        return YT_Result::Ok;
    };
    for (;;) {
        uint8_t b = 0;
        YT_Result::Enum r = YT_Result::Ok;
        switch (stage_) {
        case Ended:
            return YT_Result::Compression_Ended;
        case Read_Token:
            r = next_byte(b);
            if (r != YT_Result::Ok)
                break;
            // A zero token ends the data; unread bytes in in_ go back to the stream as look-ahead.
            if (b == 0) {
                stage_ = Ended;
                stream_.compression_kind = 0;
                if (in_next_ < in_count_)
                    YT_TRY(stream_.install_look_ahead(in_count_ - in_next_, in_ + in_next_));
                in_next_ = in_count_;
                return YT_Result::Compression_Ended;
            }
            literals_ = b & 0x0F;
            match_code_ = b >> 4;
            // A nibble of 15 means one more byte follows with the count above 15.
            stage_ = literals_ == 15 ? Extra_Literals : Copy_Literals;
            continue;
        case Extra_Literals:
            r = next_byte(b);
            if (r != YT_Result::Ok)
                break;
            literals_ = 15 + b;
            stage_ = Copy_Literals;
            continue;
        case Copy_Literals:
            while (literals_ > 0) {
                if (got == count)
                    return YT_Result::Ok;
                r = next_byte(b);
                if (r != YT_Result::Ok)
                    break;
                buffer[got++] = b;
                append(b);
                --literals_;
            }
            if (r != YT_Result::Ok)
                break;
            stage_ = Decide_Match;
            continue;
        case Decide_Match:
            if (match_code_ == 0) {
                stage_ = Read_Token;
            } else if (match_code_ == 15) {
                stage_ = Extra_Length;
            } else {
                // Codes 1 to 14 give lengths 4 to 17.
                match_length_ = static_cast<size_t>(match_code_) + 3;
                stage_ = Position_Low;
            }
            continue;
        case Extra_Length:
            r = next_byte(b);
            if (r != YT_Result::Ok)
                break;
            // Code 15 takes one extra byte: 18 + 7 = 25 for an extra byte of 7.
            match_length_ = 18 + static_cast<size_t>(b);
            stage_ = Position_Low;
            continue;
        case Position_Low:
            r = next_byte(b);
            if (r != YT_Result::Ok)
                break;
            position_low_ = b;
            stage_ = Position_High;
            continue;
        case Position_High: {
            r = next_byte(b);
            if (r != YT_Result::Ok)
                break;
            int64_t p = position_low_ | (static_cast<int64_t>(b) << 8);
            int64_t held = total_ < kHistory ? total_ : kHistory;
            // The distance must point inside the bytes the history holds.
            if (p >= held)
                return YT_Result::Bad_Data;  // a match before the start of the history
            // From version 23 the value counts back from the newest byte (total 100, p 10 gives
            // 89); earlier it counts forward from the oldest held byte.
            if (stream_.read_version() >= 23)
                match_position_ = total_ - 1 - p;
            else
                match_position_ = total_ - held + p;
            stage_ = Copy_Match;
            continue;
        }
        case Copy_Match:
            while (match_length_ > 0) {
                if (got == count)
                    return YT_Result::Ok;
                // Bytes are copied one at a time, so a match may overlap its own output: p 0 with
                // length 5 repeats the newest byte five times.
                b = history_[static_cast<size_t>(match_position_ % kHistory)];
                buffer[got++] = b;
                append(b);
                ++match_position_;
                --match_length_;
            }
            stage_ = Read_Token;
            continue;
        }
        // A source read stopped the machine: bytes already delivered count.
        if (got > 0)
            return YT_Result::Ok;
        return r;
    }
}
