#pragma once

#include <cstddef>

namespace Imra {

// Address space is reserved and committed in multiples of this.
constexpr size_t kAllocationGranularity = 65536;

// Reserves BYTES of address space with no access and nothing committed;
// null when it cannot be had.
void* reserveAddressSpace(size_t bytes);
void releaseAddressSpace(void* base, size_t bytes);
// Makes reserved pages readable and writable (zero-filled when new): every
// system page the range touches.
bool commitPages(void* address, size_t bytes);
// Drops the contents of the system pages the range covers whole and makes
// them inaccessible again.
void decommitPages(void* address, size_t bytes);
// Lets the system drop the contents of the pages the range covers whole
// when it needs the memory; they stay accessible.
void resetPages(void* address, size_t bytes);

}  // namespace Imra
