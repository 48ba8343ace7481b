/*
 * Owns one heap array of bytes with its count, and keeps them in step: _size is 0 exactly when
 * _bytes is null. resize throws away the old contents rather than keeping them, and assign copies
 * through resize.
 */
#include "imra/DataBuffer.h"

#include <cstring>

namespace Imra {

DataBuffer::DataBuffer() : _size(0), _bytes(nullptr) {}

DataBuffer::DataBuffer(int32_t n) : _size(0), _bytes(nullptr) { resize(n); }

DataBuffer::~DataBuffer() { delete[] _bytes; }

int32_t DataBuffer::getSize() const { return _size; }

const uint8_t* DataBuffer::getData() const { return _bytes; }

uint8_t* DataBuffer::getData() { return _bytes; }

void DataBuffer::resize(int32_t n) {
    delete[] _bytes;
    _bytes = nullptr;
    _size = 0;
    if (n > 0) {
        _bytes = new uint8_t[n];
        _size = n;
    }
}

void DataBuffer::assign(const DataBuffer& other) {
    // A shared array, including two empty buffers, leaves nothing to copy; without this return,
    // resize would free the source before memcpy reads it.
    if (other._bytes == _bytes)
        return;
    resize(other._size);
    if (_size > 0)
        std::memcpy(_bytes, other._bytes, static_cast<size_t>(_size));
}

}  // namespace Imra
