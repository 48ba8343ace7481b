/*
 * Helpers shared by the package tests. Text produced by the toolkit is made comparable here:
 * Serialize runs a serializer over a memory stream and returns the bytes, Utf8 converts toolkit
 * strings, and NormaliseIds replaces random identifiers with stable numbers. ExpectFixture chains
 * identifier normalising, a fixture file on disk and an xmllint check. The two shorter Serialize
 * overloads both end in the one that takes an identifier source.
 */
#include "tests/rvx/package/PackageTestSupport.h"

#include <cstdlib>
#include <map>
#include <cctype>

#include <gtest/gtest.h>

#include "rvxcore/RVXBufferOutputStream.h"
#include "rvxcore/RVXEncodingOutputStream.h"
#include "tests/testlib/TestSupport.h"

namespace pkgtest {

std::string Utf8(const RVXCore::RVXString& text)
{
    if (text.bytes() == 0) return std::string();
    // Sized as three UTF-8 bytes for each two-byte unit, plus four spare: for example, 10 bytes
    // give 5 units and a 19-byte buffer; the string is cut at the count getUTF8 returns.
    std::vector<char> buffer(text.bytes() / 2 * 3 + 4, '\0');
    size_t n = text.getUTF8(buffer.data(), buffer.size());
    return std::string(buffer.data(), n);
}

std::string Serialize(RVXCore::RVXUUID& ids, const std::function<void(RVXToolkit::RVXXMLSerializer&)>& write)
{
    RVXCore::RVXBufferOutputStream memory(1024, 0);
    RVXToolkit::RVXXMLSerializer serializer(ids);
    serializer.attach(memory);
    // The memory stream is read only after the serializer has been detached; a null data pointer
    // means nothing was written and gives an empty string.
    write(serializer);
    serializer.detach();
    const char* bytes = static_cast<const char*>(memory.data());
    return bytes ? std::string(bytes, memory.bytes()) : std::string();
}

std::string Serialize(const std::function<void(RVXToolkit::RVXXMLSerializer&)>& write)
{
    RVXCore::RVXUUID ids;
    return Serialize(ids, write);
}

std::string Serialize(RVXToolkit::RVXXMLSerializable& object, unsigned flags)
{
    return Serialize([&](RVXToolkit::RVXXMLSerializer& s) { object.serializeXML(s, flags); });
}

std::string NormaliseIds(const std::string& text, std::vector<std::string>* found)
{
    // Identifiers stand alone or follow a section type ("...eSheet_" + id);
    // the compact alphabet includes the underscore, so runs are cut here.
    auto inAlphabet = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '_'; };
    std::map<std::string, int> numbers;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (!inAlphabet(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && inAlphabet(text[end])) ++end;
        std::string run = text.substr(i, end - i);
        size_t start = std::string::npos;
        if (run.size() == 22) start = 0;
        for (const char* prefix : {"eSheet_", "eBody_", "eSheetGlobal_", "eBodyGlobal_"}) {
            std::string p(prefix);
            if (run.size() == p.size() + 22 && run.compare(0, p.size(), p) == 0) start = p.size();
        }
        if (start == std::string::npos) {
            out += run;
        } else {
            std::string id = run.substr(start);
            // emplace keeps the first number given to an id, so repeats reuse it: "X eSheet_X"
            // with X of 22 characters becomes "#1 eSheet_#1", and found gets X only once.
            auto entry = numbers.emplace(id, int(numbers.size()) + 1);
            if (entry.second && found) found->push_back(id);
            out += run.substr(0, start) + "#" + std::to_string(entry.first->second);
        }
        i = end;
    }
    return out;
}

uint32_t FirstField(const std::string& compactId)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+_";
    // Six characters give 36 bits; the first 32 are the field's four bytes.
    uint64_t bits = 0;
    // at() throws if the id has fewer than six characters. Each character adds six bits, so
    // "AAAAAQ" (Q is 16) gives 16, which becomes 1 after the shift; b3 is then 1 and the result is
    // 0x01000000.
    for (int i = 0; i < 6; ++i) bits = bits << 6 | uint64_t(kAlphabet.find(compactId.at(i)));
    bits >>= 4;
    uint32_t b0 = bits >> 24 & 0xFF, b1 = bits >> 16 & 0xFF, b2 = bits >> 8 & 0xFF, b3 = bits & 0xFF;
    return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

void ExpectWellFormed(const std::string& text, const std::string& what)
{
    ASSERT_TRUE(vextest::requireTool("xmllint"));
    vextest::CommandResult r = vextest::run({"xmllint", "--noout", "-"}, text);
    EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.errors;
    EXPECT_EQ(r.errors, "") << what << "\n" << text;
}

void ExpectFixture(const std::string& text, const std::string& fixture)
{
    std::string normalised = NormaliseIds(text);
    std::string path = vextest::dataPath("package/" + fixture);
    // With the variable set to 1 the fixture is overwritten first, so the comparison that follows
    // passes; xmllint still checks the text, which is not normalised.
    const char* update = std::getenv("VEX_UPDATE_FIXTURES");
    if (update && std::string(update) == "1") vextest::writeFile(path, normalised);
    EXPECT_EQ(normalised, vextest::readText(path)) << "fixture " << fixture;
    ExpectWellFormed(text, fixture);
}

std::string Python(const std::string& script, const std::vector<std::string>& args, int* exitCode, std::string* errors)
{
    // The script is passed with -c and the remaining arguments follow it; exit code and stderr are
    // copied only if the caller asks for them.
    std::vector<std::string> argv{vextest::kPython, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    vextest::CommandResult r = vextest::run(argv);
    if (exitCode) *exitCode = r.exitCode;
    if (errors) *errors = r.errors;
    return r.output;
}

}  // namespace pkgtest
