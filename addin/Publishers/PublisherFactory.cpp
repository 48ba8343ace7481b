#include "addin/Publishers/PublisherFactory.h"

#include "addin/Publishers/RVX2DPublisher.h"

PublisherFactory& Publishers() {
    static PublisherFactory factory = [] {
        PublisherFactory makers;
        makers.drawing = MakeRVX2DPublisher;
        return makers;
    }();
    return factory;
}
