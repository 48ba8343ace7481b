/*
 * Feeds the reader tests from memory. It offers a stream that serves a string in bounded reads and
 * a parse call over that stream. It also offers a package that answers resource requests from a
 * name-to-text map and logs each name. A loader unpacks a real package file into such a map.
 */
#include "tests/rvx/package/ReadTestSupport.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "rvx/package/Section.h"
#include "rvxcore/RVXException.h"
#include "tests/rvx/package/PackageTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace readtest {

size_t TextStream::read(void* buffer, size_t bytes)
{
    // Each read takes the least of the request, the piece size and what remains. With 10 bytes of
    // text, piece 4 and 8 bytes consumed, a 100-byte request copies 2 bytes; at the end a read
    // copies and returns 0.
    size_t n = std::min({bytes, _piece, _text.size() - _at});
    std::memcpy(buffer, _text.data() + _at, n);
    _at += n;
    return n;
}

void Parse(RVXToolkit::RVXXMLCallback& reader, const std::string& text)
{
    // The default piece is size_t(-1), so only the parser's request and the end of the text bound
    // each read.
    TextStream stream(text);
    RVXToolkit::RVXSection::_parseDocument(reader, stream);
}

RVXCore::RVXInputStream* MemoryPackage::extractResource(const RVXCore::RVXString& href, bool)
{
    std::string name = Utf8(href);
    // Every request is logged, whether found or not. A missing name yields nullptr, and a found
    // one yields a new stream over a copy of the entry's text.
    requested.push_back(name);
    auto found = entries.find(name);
    return found == entries.end() ? nullptr : new TextStream(found->second);
}

std::map<std::string, std::string> ReadEntries(const std::string& path)
{
    vextest::ScratchDir folder;
    int code = -1;
    std::string errors;
    std::string names = pkgtest::Python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for n, i in enumerate(z.infolist()):\n"
        "    open('%s/%d' % (sys.argv[2], n), 'wb').write(z.read(i))\n"
        "    print(i.filename)\n",
        {path, folder.path()}, &code, &errors);
    EXPECT_EQ(code, 0) << errors;
    std::map<std::string, std::string> entries;
    size_t index = 0;
    // Line n of the script's output names the entry written to file n. Of two entries with one
    // name, the later one overwrites the earlier in the map.
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find('\n', at);
        if (end == std::string::npos) break;
        entries[names.substr(at, end - at)] = vextest::readText(folder.file(std::to_string(index++)));
        at = end + 1;
    }
    return entries;
}

std::string Utf8(const RVXCore::RVXString& text)
{
    return pkgtest::Utf8(text);
}

std::vector<std::string> PropertyList(const RVXToolkit::RVXPropertyContainer& container)
{
    std::vector<std::string> list;
    std::unique_ptr<RVXToolkit::RVXPropertyContainer::PropertyIterator> it(container.getProperties(RVXCore::RVXString()));
    for (; it && it->valid(); it->next()) {
        const RVXToolkit::RVXProperty* p = it->value();
        list.push_back(Utf8(p->name()) + "=" + Utf8(p->value()) + ";" + Utf8(p->category()) + ";" + Utf8(p->type()) + ";" +
                       Utf8(p->units()));
    }
    return list;
}

std::string Message(const RVXCore::RVXException& e)
{
    return Utf8(RVXCore::RVXString(e.message));
}

}  // namespace readtest
