#include "rvxcore/zip/ZipCrypt.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace RVXCore {

namespace {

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

// One step of the CRC-32 over a byte, with zlib's table.
uint32_t crcStep(uint32_t crc, uint8_t byte) {
    static const z_crc_t* table = get_crc_table();
    return static_cast<uint32_t>(table[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
}

}  // namespace

ZipRandomSource zipSetRandomSource(ZipRandomSource source) {
    ZipRandomSource previous = g_randomSource;
    g_randomSource = source ? source : systemRandom;
    return previous;
}

void zipCrypt_UpdateKeys(ZipCryptKeys& keys, uint8_t plain) {
    keys.key[0] = crcStep(keys.key[0], plain);
    keys.key[1] = (keys.key[1] + (keys.key[0] & 0xFF)) * 134775813u + 1;
    keys.key[2] = crcStep(keys.key[2], static_cast<uint8_t>(keys.key[1] >> 24));
}

uint8_t zipCrypt_StreamByte(const ZipCryptKeys& keys) {
    uint32_t t = (keys.key[2] & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void zipCrypt_InitKeys(const uint8_t* password, size_t length, ZipCryptKeys& keys) {
    keys.key[0] = 0x12345678;
    keys.key[1] = 0x23456789;
    keys.key[2] = 0x34567890;
    for (size_t i = 0; i < length; ++i) zipCrypt_UpdateKeys(keys, password[i]);
}

void zipCrypt_EncryptBuffer(uint8_t* buffer, size_t bytes, ZipCryptKeys& keys) {
    for (size_t i = 0; i < bytes; ++i) {
        uint8_t plain = buffer[i];
        buffer[i] = plain ^ zipCrypt_StreamByte(keys);
        zipCrypt_UpdateKeys(keys, plain);
    }
}

bool zipCrypt_MakeHeader(uint32_t dosDateTime, ZipCryptKeys& keys, uint8_t header[12]) {
    if (!g_randomSource(header, 10)) return false;
    header[10] = static_cast<uint8_t>(dosDateTime);
    header[11] = static_cast<uint8_t>(dosDateTime >> 8);
    zipCrypt_EncryptBuffer(header, 12, keys);
    return true;
}

void zipWipe(void* buffer, size_t bytes) {
    if (buffer && bytes) explicit_bzero(buffer, bytes);
}

}  // namespace RVXCore
