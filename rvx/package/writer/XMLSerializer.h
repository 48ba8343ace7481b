#pragma once

#include <cstdint>
#include <vector>

#include "rvx/package/RVXToolkitMemory.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {
class RVXOutputStream;
class RVXUUID;
}  // namespace RVXCore

namespace RVXToolkit {

class RVXXMLSerializer;

// An object that writes itself as XML elements through RVXXMLSerializer.
// One integer of flags travels down the object tree with each call and says
// which document is being written and which prefix elements take.
class RVXXMLSerializable {
public:
    enum SerializationFlags : unsigned {
        eSheetNamespace = 0x01,
        eBodyNamespace = 0x02,
        ManifestMode = 0x10,
        DescriptorMode = 0x40,
        ObjectDefinitionMode = 0x80,
        AttributesOnly = 0x100,
    };

    explicit RVXXMLSerializable(const RVXCore::RVXString& prefix = RVXCore::RVXString());
    virtual ~RVXXMLSerializable();

    virtual void serializeXML(RVXXMLSerializer& serializer, unsigned flags) = 0;
    // "eSheet:" with eSheetNamespace, else "eBody:" with eBodyNamespace, else
    // the object's own prefix when it has one, else "rvx:".
    virtual RVXCore::RVXString elementPrefix(unsigned flags) const;
    virtual void setElementPrefix(const RVXCore::RVXString& prefix);

private:
    RVXCore::RVXString _defaultPrefix;
};

// A serializable that writes one part of its owner through WRITE, a member
// of the owner: lets a container hand out what writes its items without
// being a serializable itself.
template <class Owner, void (Owner::*Write)(RVXXMLSerializer&, unsigned)>
class RVXXMLMemberSerializer : public RVXXMLSerializable {
public:
    explicit RVXXMLMemberSerializer(Owner& owner) : _owner(owner) {}
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override { (_owner.*Write)(serializer, flags); }

private:
    Owner& _owner;
};

// The one XML writer of the toolkit: elements and attributes only, compact
// (no declaration, no white space between tags), UTF-8, through a 16 KiB
// buffer into the attached stream. Also hands out the package's identifiers.
class RVXXMLSerializer : public RVXToolkitMemory {
public:
    explicit RVXXMLSerializer(RVXCore::RVXUUID& identifiers);
    RVXXMLSerializer(const RVXXMLSerializer&) = delete;
    RVXXMLSerializer& operator=(const RVXXMLSerializer&) = delete;
    // Drops a still attached buffer without flushing it; call detach() to
    // have the buffered text reach the stream.
    virtual ~RVXXMLSerializer();

    // Starts writing into STREAM (not owned); a stream still attached is
    // detached first.
    void attach(RVXCore::RVXOutputStream& stream);
    // Flushes everything written into the attached stream and lets it go.
    void detach();

    void startElement(const RVXCore::RVXString& name, const RVXCore::RVXString& prefix = RVXCore::RVXString());
    // An empty VALUE writes nothing.
    void addAttribute(const RVXCore::RVXString& name, const RVXCore::RVXString& value,
                      const RVXCore::RVXString& prefix = RVXCore::RVXString());
    void endElement();

    // The identifier source's next identifier (22 characters when SQUASHED).
    RVXCore::RVXString nextUUID(bool squashed);

private:
    class _XMLOutputStream;

    void _markup(const char16_t* text);

    RVXCore::RVXUUID& _identifiers;
    _XMLOutputStream* _stream = nullptr;
    bool _startTagOpen = false;
    bool _childless = false;
    std::vector<RVXCore::RVXString> _elements;
};

}  // namespace RVXToolkit
