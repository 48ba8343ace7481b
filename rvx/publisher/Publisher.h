#pragma once

// What a publishable section is published into: a publisher and the three
// visitors it hands out for the section's published objects, their
// property containers and its embedded fonts. The object and property
// visitors are the package toolkit's.

#include "rvx/package/PublishedObject.h"
#include "rvx/publisher/EmbeddedFont.h"
#include "rvx/publisher/Publishable.h"

namespace RVXToolkit {

// Receives embedded fonts; forwards to the next visitor when there is one.
class RVXEmbeddedFontVisitor {
public:
    explicit RVXEmbeddedFontVisitor(RVXEmbeddedFontVisitor* next = nullptr) : _next(next) {}
    virtual ~RVXEmbeddedFontVisitor() = default;
    virtual void visitEmbeddedFont(RVXEmbeddedFont* font);

private:
    RVXEmbeddedFontVisitor* _next;
};

// The defaults write nothing, hand out no visitor and ignore the brackets
// around a publishable.
class RVXPublisher {
public:
    virtual ~RVXPublisher() = default;
    virtual void writeOutput() {}
    virtual RVXPublishedObject::Visitor* visitorForObjects() { return nullptr; }
    virtual RVXPropertyVisitor* visitorForProperties() { return nullptr; }
    virtual RVXEmbeddedFontVisitor* visitorForFonts() { return nullptr; }
    virtual void beginPublishable(RVXPublishable*) {}
    virtual void endPublishable(RVXPublishable*) {}

    // Visitors (not owned, null for none) that a publisher's own visitors
    // hand each visit on to.
    void setNextVisitors(RVXPublishedObject::Visitor* objects, RVXPropertyVisitor* properties,
                         RVXEmbeddedFontVisitor* fonts)
    {
        _nextObjectVisitor = objects;
        _nextPropertyVisitor = properties;
        _nextFontVisitor = fonts;
    }

protected:
    RVXPublishedObject::Visitor* _nextObjectVisitor = nullptr;
    RVXPropertyVisitor* _nextPropertyVisitor = nullptr;
    RVXEmbeddedFontVisitor* _nextFontVisitor = nullptr;
};

}  // namespace RVXToolkit
