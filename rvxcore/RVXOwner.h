#pragma once

#include "rvxcore/SkipList/RVXSortedList.h"

namespace RVXCore {

class RVXOwnable;

// A holder of ownables. The owner that deletes its contents deletes exactly
// the ownables whose current owner it is. An owner that is destroyed first
// takes itself out of every ownable that lists it, so no ownable keeps a
// pointer to it.
class RVXOwner {
public:
    RVXOwner();
    // A copy is a new owner that holds nothing.
    RVXOwner(const RVXOwner& other);
    RVXOwner& operator=(const RVXOwner& other);
    virtual ~RVXOwner();

    // The ownable no longer has this owner as its current owner.
    virtual void notifyOwnerChanged(RVXOwnable& ownable);
    // The ownable, which lists this owner, is being deleted.
    virtual void notifyOwnableDeletion(RVXOwnable& ownable);

private:
    friend class RVXOwnable;
    // The ownables whose owner set lists this owner.
    RVXSortedList<RVXOwnable*> _ownables;
};

// An object that several owners may hold. It has at most one current owner
// and remembers every owner it has had (unless one asked to be forgotten),
// so that it can tell them of its deletion. Concrete classes call
// _notifyOwnersOfDeletion first thing in their destructor.
class RVXOwnable {
public:
    RVXOwnable();
    // A copy starts unowned, with no owners to tell.
    RVXOwnable(const RVXOwnable& other);
    RVXOwnable& operator=(const RVXOwnable& other);
    virtual ~RVXOwnable();

    // Makes newOwner the current owner; the previous one (even newOwner
    // itself) hears notifyOwnerChanged and stays listed.
    void own(RVXOwner& newOwner);
    // Releases ownership when owner is the current owner; with forget set,
    // owner is also taken off the list and will not hear of the deletion.
    bool disown(const RVXOwner& owner, bool forget);
    RVXOwner* owner() const { return _owner; }

    // Tells every listed owner except the current one, in ascending address
    // order, that this ownable is being deleted.
    void _notifyOwnersOfDeletion();

private:
    friend class RVXOwner;
    RVXOwner* _owner = nullptr;
    RVXSortedList<RVXOwner*> _owners;
};

}  // namespace RVXCore
