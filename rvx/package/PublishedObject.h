#pragma once

#include <cstdint>
#include <vector>

#include "rvx/package/utility/PropertyContainer.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

class RVXPublishedObject;

// Receives the property containers of published objects; each operation
// forwards to the next visitor when there is one.
class RVXPropertyVisitor {
public:
    explicit RVXPropertyVisitor(RVXPropertyVisitor* next = nullptr) : _next(next) {}
    virtual ~RVXPropertyVisitor() = default;
    virtual void visitPropertyContainer(RVXPropertyContainer* container);
    virtual void visitProperties(RVXPropertyContainer* container);

private:
    RVXPropertyVisitor* _next;
};

// Mirrors a segment of the 3D stream that stands for an object of the model:
// its key, its place in the include hierarchy and the references through
// which other segments use it.
class RVXPublishedObject : public RVXPropertyContainer {
public:
    class Visitor {
    public:
        explicit Visitor(Visitor* next = nullptr) : _next(next) {}
        virtual ~Visitor() = default;
        virtual void visitPublishedObject(RVXPublishedObject* object);

    private:
        Visitor* _next;
    };

    // Makes and registers published objects (the factory owns them).
    class Factory {
    public:
        virtual ~Factory() = default;
        virtual RVXPublishedObject* makePublishedObject(int32_t key, const RVXCore::RVXString& name) = 0;
        virtual RVXPublishedObject* findPublishedObject(int32_t key) = 0;
    };

    // One use of this object by another segment.
    struct Reference {
        int32_t key = 0;
        int32_t index = 0;
        RVXPublishedObject* object = nullptr;
        RVXCore::RVXString name;
    };

    RVXPublishedObject(int32_t key, const RVXCore::RVXString& name);
    ~RVXPublishedObject() override;

    // With COPYPROPERTIES the object's properties are copied in and no
    // record is made; otherwise a record is appended.
    void addReference(RVXPublishedObject* object, int32_t key, const RVXCore::RVXString* name, bool copyProperties);
    const std::vector<Reference*>& getReferences() const { return _references; }
    std::vector<Reference*>& getReferences() { return _references; }

    // Appends the keys from the topmost include object down to this one,
    // joined by "/", each as an unsigned 32-bit decimal.
    void appendPath(RVXCore::RVXString& text) const;

    void accept(Visitor& visitor) { visitor.visitPublishedObject(this); }
    void acceptProperties(RVXPropertyVisitor& visitor) { visitor.visitProperties(this); }

    int32_t key() const { return _key; }
    int32_t index() const { return _index; }
    bool include() const { return _include; }
    RVXPublishedObject* parent() const { return _parent; }
    const RVXCore::RVXString& name() const { return _name; }
    void setIndex(int32_t index) { _index = index; }
    void setInclude(bool include) { _include = include; }
    void setParent(RVXPublishedObject* parent) { _parent = parent; }

private:
    bool _include = false;
    int32_t _key;
    int32_t _index = 0;
    RVXPublishedObject* _parent = nullptr;
    RVXCore::RVXString _name;
    std::vector<Reference*> _references;
};

// Adds 1 to *COUNTER atomically and returns the new value.
int32_t AtomicIncrement(int32_t* counter);

}  // namespace RVXToolkit
