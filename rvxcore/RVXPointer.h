#pragma once

#include "rvxcore/RVXCoreMemory.h"

namespace RVXCore {

// Scope owner of one object made with new, or of one array made with new[]
// (isArray set). The held object dies with the holder.
template <typename T>
class RVXPointer {
public:
    explicit RVXPointer(T* pointer = nullptr, bool isArray = false) : _pointer(pointer), _isArray(isArray) {}
    RVXPointer(const RVXPointer&) = delete;
    RVXPointer& operator=(const RVXPointer&) = delete;
    virtual ~RVXPointer() {
        if (_pointer) {
            if (_isArray)
                delete[] _pointer;
            else
                delete _pointer;
        }
        _pointer = nullptr;
    }

    T* get() const { return _pointer; }
    T* operator->() const { return _pointer; }
    T& operator*() const { return *_pointer; }
    bool isArray() const { return _isArray; }

private:
    T* _pointer;
    bool _isArray;
};

}  // namespace RVXCore
