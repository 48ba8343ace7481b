/*
 * Builds temporary paths by appending a radix-25 number and a fixed ending to the base path; a
 * sheet's DXF and Y2D names share one stem and differ only in extension.
 */
#include "addin/Publishers/TemporaryNames.h"

std::u16string Radix25(int number) {
    static const char16_t kDigits[] = u"0123456789abcdefghijklmno";
    if (number == 0) return u"0";
    const bool negative = number < 0;
    // Held as long long so that negating the smallest int cannot overflow; 30 becomes "15" and 24
    // becomes "o".
    long long rest = number;
    if (negative) rest = -rest;
    std::u16string digits;
    while (rest > 0) {
        digits.insert(digits.begin(), kDigits[rest % 25]);
        rest /= 25;
    }
    return negative ? u"-" + digits : digits;
}

std::u16string SheetDxfPath(const std::u16string& basePath, int sheet) {
    return basePath + u"_sheet_index_" + Radix25(sheet) + u".dxf";
}

std::u16string SheetY2DPath(const std::u16string& basePath, int sheet) {
    return basePath + u"_sheet_index_" + Radix25(sheet) + u".y2d";
}

std::u16string SheetThumbnailPath(const std::u16string& basePath, int pass) {
    return basePath + Radix25(pass) + u".jpg";
}
