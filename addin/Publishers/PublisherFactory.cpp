#include "addin/Publishers/PublisherFactory.h"

PublisherFactory& Publishers() {
    static PublisherFactory factory;
    return factory;
}
