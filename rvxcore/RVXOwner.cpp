#include "rvxcore/RVXOwner.h"

namespace RVXCore {

RVXOwner::RVXOwner() {}

RVXOwner::RVXOwner(const RVXOwner&) {}

RVXOwner& RVXOwner::operator=(const RVXOwner&) { return *this; }

RVXOwner::~RVXOwner() {
    _ownables._forEach([this](RVXOwnable* ownable) {
        ownable->_owners.erase(this);
        if (ownable->_owner == this) ownable->_owner = nullptr;
    });
}

void RVXOwner::notifyOwnerChanged(RVXOwnable&) {}

void RVXOwner::notifyOwnableDeletion(RVXOwnable&) {}

RVXOwnable::RVXOwnable() {}

RVXOwnable::RVXOwnable(const RVXOwnable&) {}

RVXOwnable& RVXOwnable::operator=(const RVXOwnable&) { return *this; }

RVXOwnable::~RVXOwnable() {
    _owners._forEach([this](RVXOwner* owner) { owner->_ownables.erase(this); });
}

void RVXOwnable::own(RVXOwner& newOwner) {
    if (_owner) _owner->notifyOwnerChanged(*this);
    // Both links are made before the owner changes, so a failed allocation
    // leaves no one-sided link behind.
    const bool linked = newOwner._ownables.insert(this, true);
    try {
        _owners.insert(&newOwner, true);
    } catch (...) {
        if (linked) newOwner._ownables.erase(this);
        throw;
    }
    _owner = &newOwner;
}

bool RVXOwnable::disown(const RVXOwner& owner, bool forget) {
    if (!_owner || _owner != &owner) return false;
    RVXOwner* current = _owner;
    if (forget) {
        _owners.erase(current);
        current->_ownables.erase(this);
    }
    current->notifyOwnerChanged(*this);
    _owner = nullptr;
    return true;
}

void RVXOwnable::_notifyOwnersOfDeletion() {
    // A notified owner may change the set (disown, or an owner destroyed
    // inside the callback), so each step looks the next owner up again in
    // the live set instead of holding on to a node. Owner sets are small.
    const tRVXCompareLess<RVXOwner*> less;
    RVXOwner* last = nullptr;
    bool started = false;
    for (;;) {
        RVXOwner* following = nullptr;
        _owners._forEach([&](RVXOwner* owner) {
            if (!following && (!started || less(last, owner))) following = owner;
        });
        if (!following) return;
        started = true;
        last = following;
        if (following != _owner) following->notifyOwnableDeletion(*this);
    }
}

}  // namespace RVXCore
