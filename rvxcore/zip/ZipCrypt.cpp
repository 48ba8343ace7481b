/*
 * Implements the ZIP entry stream cipher over three 32-bit keys. A password seeds the keys. Each
 * plain byte is then XORed with a key-stream byte taken from the third key, and that plain byte is
 * fed back to advance all three keys. zlib's CRC table is fetched once, during static
 * initialisation. Headers take ten bytes from a replaceable random source, which by default reads
 * getrandom. The keys must be initialised, then used for the header, then used for the data, in
 * that order.
 */
#include "rvxcore/zip/ZipCrypt.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace RVXCore {

namespace {

// getrandom may return fewer bytes than asked, so it loops; EINTR retries and any other error
// returns false.
bool systemRandom(uint8_t* buffer, size_t bytes) {
    while (bytes > 0) {
        ssize_t got = getrandom(buffer, bytes, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        buffer += got;
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

ZipRandomSource g_randomSource = systemRandom;

const z_crc_t* const g_crcTable = get_crc_table();

// One step of the CRC-32 over a byte, with zlib's table.
inline uint32_t crcStep(const z_crc_t* table, uint32_t crc, uint8_t byte) {
    return static_cast<uint32_t>(table[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
}

// Order matters: k1 uses the new k0, and k2 uses the new k1's top byte.
inline void updateKeys(const z_crc_t* table, uint32_t& k0, uint32_t& k1, uint32_t& k2, uint8_t plain) {
    k0 = crcStep(table, k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = crcStep(table, k2, static_cast<uint8_t>(k1 >> 24));
}

// Only k2's low 16 bits count; a low half of 0 gives t=2, 2*3=6, 6>>8=0.
inline uint8_t streamByte(uint32_t k2) {
    uint32_t t = (k2 & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

}  // namespace

ZipRandomSource zipSetRandomSource(ZipRandomSource source) {
    ZipRandomSource previous = g_randomSource;
    // A null source falls back to systemRandom, so the returned previous source is never null.
    g_randomSource = source ? source : systemRandom;
    return previous;
}

void zipCrypt_UpdateKeys(ZipCryptKeys& keys, uint8_t plain) {
    updateKeys(g_crcTable, keys.key[0], keys.key[1], keys.key[2], plain);
}

uint8_t zipCrypt_StreamByte(const ZipCryptKeys& keys) { return streamByte(keys.key[2]); }

void zipCrypt_InitKeys(const uint8_t* password, size_t length, ZipCryptKeys& keys) {
    keys.key[0] = 0x12345678;
    keys.key[1] = 0x23456789;
    keys.key[2] = 0x34567890;
    for (size_t i = 0; i < length; ++i) zipCrypt_UpdateKeys(keys, password[i]);
}

void zipCrypt_EncryptBuffer(uint8_t* buffer, size_t bytes, ZipCryptKeys& keys) {
    // The keys live in registers for the whole buffer.
    const z_crc_t* table = g_crcTable;
    uint32_t k0 = keys.key[0], k1 = keys.key[1], k2 = keys.key[2];
    for (size_t i = 0; i < bytes; ++i) {
        uint8_t plain = buffer[i];
        // The key byte is taken before the update, and the update uses the plain byte.
        buffer[i] = plain ^ streamByte(k2);
        updateKeys(table, k0, k1, k2, plain);
    }
    keys.key[0] = k0;
    keys.key[1] = k1;
    keys.key[2] = k2;
}

bool zipCrypt_MakeHeader(uint32_t dosDateTime, ZipCryptKeys& keys, uint8_t header[12]) {
    if (!g_randomSource(header, 10)) return false;
    header[10] = static_cast<uint8_t>(dosDateTime);
    header[11] = static_cast<uint8_t>(dosDateTime >> 8);
    // This advances the keys by twelve bytes, so the entry data must continue with these keys.
    zipCrypt_EncryptBuffer(header, 12, keys);
    return true;
}

void zipWipe(void* buffer, size_t bytes) {
    if (buffer && bytes) explicit_bzero(buffer, bytes);
}

}  // namespace RVXCore
