#pragma once

// The traditional PKWARE stream cipher of ZIP entries (APPNOTE.TXT, section
// 6.1). It is what the format and the readers of packages understand; it is
// weak and keeps out only casual readers, so it must never be presented as
// strong protection.

#include <cstddef>
#include <cstdint>

namespace RVXCore {

struct ZipCryptKeys {
    uint32_t key[3];
};

// Source of the ten random bytes of each encryption header. Fills BUFFER and
// returns true, or returns false when no random bytes can be had. The default
// reads the operating system's random source; tests install a fixed source to
// write byte-identical archives.
using ZipRandomSource = bool (*)(uint8_t* buffer, size_t bytes);

// Installs SOURCE (null restores the default) and returns the previous one.
ZipRandomSource zipSetRandomSource(ZipRandomSource source);

void zipCrypt_InitKeys(const uint8_t* password, size_t length, ZipCryptKeys& keys);

// Key stream byte for the next position.
uint8_t zipCrypt_StreamByte(const ZipCryptKeys& keys);

// Advances the keys with a plain byte.
void zipCrypt_UpdateKeys(ZipCryptKeys& keys, uint8_t plain);

// Encrypts BUFFER in place, continuing the key stream.
void zipCrypt_EncryptBuffer(uint8_t* buffer, size_t bytes, ZipCryptKeys& keys);

// Builds the 12-byte encryption header of an entry: ten random bytes, then the
// low and the high byte of the DOS time (the low half of DOS_DATE_TIME), all
// encrypted. Returns false when the random source fails.
bool zipCrypt_MakeHeader(uint32_t dosDateTime, ZipCryptKeys& keys, uint8_t header[12]);

// Overwrites secret bytes so that they do not linger in memory.
void zipWipe(void* buffer, size_t bytes);

}  // namespace RVXCore
