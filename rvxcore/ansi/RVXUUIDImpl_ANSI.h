#pragma once

#include <cstdint>

#include "rvxcore/RVXUUID.h"

namespace RVXCore {

// The portable generator, for systems that cannot make UUIDs: bytes made
// from the time-stamp counter and a private pseudo-random generator seeded
// from it, counted up in bytes 3, 2, 1 and 0.
class RVXUUIDImpl_ANSI : public RVXUUIDImpl {
public:
    RVXUUIDImpl_ANSI();
    RVXUUIDImpl* clone() override;
    const RVXString& uuid(bool squash) override;
    const RVXString& next(bool squash) override;

private:
    void _make();
    unsigned _rand();

    RVXString _text;
    unsigned char _b[16] = {};
    uint32_t _seed = 0;
};

}  // namespace RVXCore
