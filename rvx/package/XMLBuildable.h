#pragma once

#include <cstddef>

namespace RVXCore {
class RVXBufferInputStream;
}

namespace RVXToolkit {

// An object that can stand as an element of a package document and fills
// itself from the element's attributes. ATTRIBUTES is expat's list: UTF-8
// name, value, name, value, ..., null.
class RVXXMLBuildable {
public:
    virtual ~RVXXMLBuildable() = default;
    virtual void parseAttributeList(const char** attributes) = 0;
};

// Base of every reader of package documents: receives the parser's events.
// Names arrive as the parser gives them (UTF-8, prefixes still in place).
class RVXXMLCallback {
public:
    RVXXMLCallback() = default;
    RVXXMLCallback(const RVXXMLCallback&) = delete;
    RVXXMLCallback& operator=(const RVXXMLCallback&) = delete;
    virtual ~RVXXMLCallback();

    virtual void onStartElement(const char* name, const char** attributes) = 0;
    virtual void onEndElement(const char* name) = 0;
    // Two further notifications that no parser set-up of this toolkit
    // delivers (namespace declarations start and end).
    virtual void onStartNamespace(const char* prefix, const char* uri) = 0;
    virtual void onEndNamespace(const char* prefix) = 0;
    // DATA is not zero-terminated.
    virtual void onCharacterData(const char* data, int length) = 0;

    // A stream the document is read through, in front of the document
    // stream; deleted with the callback when OWN is set.
    void setFilterInputStream(RVXCore::RVXBufferInputStream* filter, bool own);
    RVXCore::RVXBufferInputStream* filterInputStream() const { return _filter; }

    int depth() const { return _depth; }

    // Bounds of one document: its size in bytes and the number of items
    // (toolkit objects) built from it.
    static constexpr size_t kDefaultSizeLimit = size_t(64) << 20;
    static constexpr size_t kDefaultItemLimit = 100000;
    // Elements open at once; deeper documents are refused (the parser's cost
    // grows with every open element).
    static constexpr int kMaxNesting = 4096;
    void setLimits(size_t sizeLimit, size_t itemLimit);
    size_t sizeLimit() const { return _sizeLimit; }

    // Called by the document parser around each document: the depth and the
    // reader's state start afresh, and what was built but never delivered is
    // freed at the end (also when the parse fails).
    virtual void beginDocument();
    virtual void endDocument();

protected:
    // Counts one item built from the document; past the limit the document is
    // refused with RVXCore::RVXIOException.
    void _countItem() { _countItems(1); }
    void _countItems(size_t count);

    int _depth = 0;

private:
    RVXCore::RVXBufferInputStream* _filter = nullptr;
    bool _ownsFilter = false;
    size_t _sizeLimit = kDefaultSizeLimit;
    size_t _itemLimit = kDefaultItemLimit;
    size_t _items = 0;
};

// Base of the readers whose documents carry everything in elements and
// attributes: namespace declarations and character data are ignored.
class RVXXMLElementCallback : public RVXXMLCallback {
public:
    void onStartNamespace(const char*, const char*) override {}
    void onEndNamespace(const char*) override {}
    void onCharacterData(const char*, int) override {}
};

}  // namespace RVXToolkit
