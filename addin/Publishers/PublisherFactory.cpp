/*
 * Builds the process-wide makers once, on the first call: parts and assemblies get the 3D makers
 * and drawings the 2D one; the returned fields stay writable.
 */
#include "addin/Publishers/PublisherFactory.h"

#include "addin/Publishers/RVX2DPublisher.h"
#include "addin/Publishers/RVX3DPublisher.h"

PublisherFactory& Publishers() {
    static PublisherFactory factory = [] {
        PublisherFactory makers;
        makers.part = MakePartPublisher;
        makers.assembly = MakeAssemblyPublisher;
        makers.drawing = MakeRVX2DPublisher;
        return makers;
    }();
    return factory;
}
