#pragma once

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

protected:
    int _depth = 0;

private:
    RVXCore::RVXBufferInputStream* _filter = nullptr;
    bool _ownsFilter = false;
};

}  // namespace RVXToolkit
