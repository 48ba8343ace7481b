#pragma once

// A first-in first-out ring of bytes that grows when needed (to the needed
// size plus a quarter plus one byte). Used for the stream's put-back,
// token and look-ahead buffers.

#include <cstddef>
#include <cstdint>
#include <vector>

class YT_Byte_Ring {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() { head_ = count_ = 0; }

    void push_back(const uint8_t* bytes, size_t n) {
        if (count_ + n > data_.size())
            grow(count_ + n);
        for (size_t i = 0; i < n; ++i)
            data_[(head_ + count_ + i) % data_.size()] = bytes[i];
        count_ += n;
    }
    void push_back(uint8_t byte) { push_back(&byte, 1); }

    // Takes N bytes from the front (N at most size()); OUT may be null to drop them.
    void pop_front(uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (out != nullptr)
                out[i] = data_[head_];
            head_ = (head_ + 1) % data_.size();
        }
        count_ -= n;
        if (count_ == 0)
            head_ = 0;
    }

    uint8_t at(size_t i) const { return data_[(head_ + i) % data_.size()]; }
    uint8_t back() const { return at(count_ - 1); }
    void pop_back() { --count_; }

private:
    void grow(size_t needed) {
        std::vector<uint8_t> bigger(needed + needed / 4 + 1);
        for (size_t i = 0; i < count_; ++i)
            bigger[i] = at(i);
        data_.swap(bigger);
        head_ = 0;
    }

    std::vector<uint8_t> data_;
    size_t head_ = 0;
    size_t count_ = 0;
};
