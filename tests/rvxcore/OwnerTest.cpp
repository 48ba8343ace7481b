#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rvxcore/RVXOwner.h"

using namespace RVXCore;

namespace {

// Every notification, as "<owner>:changed" or "<owner>:deleted", in order.
std::vector<std::string> events;

struct Owner : RVXOwner {
    explicit Owner(std::string n) : name(std::move(n)) {}
    void notifyOwnerChanged(RVXOwnable&) override { events.push_back(name + ":changed"); }
    void notifyOwnableDeletion(RVXOwnable&) override { events.push_back(name + ":deleted"); }
    std::string name;
};

// A concrete ownable tells its owners first thing in its destructor.
struct Thing : RVXOwnable {
    ~Thing() override { _notifyOwnersOfDeletion(); }
};

class RVXOwnableTest : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
    // Two owners with a known address order: a before b.
    Owner pair[2] = {Owner("a"), Owner("b")};
    Owner& a = pair[0];
    Owner& b = pair[1];
};

typedef std::vector<std::string> Events;

TEST_F(RVXOwnableTest, SecondOwnerTakesOverAndTheFirstHearsOfTheDeletion) {
    auto thing = std::make_unique<Thing>();
    thing->own(a);
    EXPECT_EQ(events, Events{});
    EXPECT_EQ(thing->owner(), &a);
    thing->own(b);
    EXPECT_EQ(events, Events{"a:changed"});
    EXPECT_EQ(thing->owner(), &b);
    events.clear();
    thing.reset();
    EXPECT_EQ(events, Events{"a:deleted"});  // the current owner b is not told
}

TEST_F(RVXOwnableTest, OwningTwiceNotifiesAndListsOnce) {
    auto thing = std::make_unique<Thing>();
    thing->own(a);
    thing->own(a);
    EXPECT_EQ(events, Events{"a:changed"});
    EXPECT_EQ(thing->owner(), &a);
    ASSERT_TRUE(thing->disown(a, false));
    events.clear();
    thing.reset();
    EXPECT_EQ(events, Events{"a:deleted"});  // once
}

TEST_F(RVXOwnableTest, DisownKeepsOrForgetsTheOwner) {
    const struct {
        bool forget;
        Events atDeletion;
    } cases[] = {{false, {"a:deleted"}}, {true, {}}};
    for (const auto& c : cases) {
        events.clear();
        auto thing = std::make_unique<Thing>();
        thing->own(a);
        EXPECT_FALSE(thing->disown(b, c.forget));  // not the current owner
        EXPECT_EQ(events, Events{});
        EXPECT_TRUE(thing->disown(a, c.forget));
        EXPECT_EQ(events, Events{"a:changed"});
        EXPECT_EQ(thing->owner(), nullptr);
        EXPECT_FALSE(thing->disown(a, c.forget));  // no current owner any more
        events.clear();
        thing.reset();
        EXPECT_EQ(events, c.atDeletion) << c.forget;
    }
}

TEST_F(RVXOwnableTest, UnownedDeletionTellsEveryOwnerInAddressOrder) {
    auto thing = std::make_unique<Thing>();
    thing->own(b);
    thing->own(a);
    thing->disown(a, false);
    events.clear();
    thing.reset();
    EXPECT_EQ(events, (Events{"a:deleted", "b:deleted"}));
}

TEST_F(RVXOwnableTest, AnOwnerThatDiesFirstIsForgotten) {
    auto thing = std::make_unique<Thing>();
    auto gone = std::make_unique<Owner>("gone");
    auto former = std::make_unique<Owner>("former");
    thing->own(*former);
    thing->own(*gone);
    thing->own(a);
    thing->own(*gone);
    EXPECT_EQ(thing->owner(), gone.get());
    former.reset();  // listed, not current
    gone.reset();    // current
    EXPECT_EQ(thing->owner(), nullptr);
    events.clear();
    thing.reset();  // under AddressSanitizer a dangling owner would fault here
    EXPECT_EQ(events, Events{"a:deleted"});
}

TEST_F(RVXOwnableTest, OwnersOutlivedByTheirOwnablesAndTheReverseBothClean) {
    // Ownables die first: the owner's destructor must not touch them.
    auto owner = std::make_unique<Owner>("o");
    {
        Thing one, two;
        one.own(*owner);
        two.own(*owner);
        two.disown(*owner, true);
    }
    owner.reset();
    // An owner deleting its ownable from inside a notification of another.
    struct Deleter : RVXOwner {
        Thing* victim = nullptr;
        void notifyOwnableDeletion(RVXOwnable&) override {
            delete victim;
            victim = nullptr;
        }
    };
    Deleter deleter;
    Thing* outer = new Thing;
    deleter.victim = new Thing;
    outer->own(deleter);
    deleter.victim->own(deleter);
    outer->disown(deleter, false);
    delete outer;  // deleter deletes its victim while outer notifies
    EXPECT_EQ(deleter.victim, nullptr);
}

// Tells the log, then destroys the owner held in *target (possibly itself).
struct Destroyer : Owner {
    explicit Destroyer(std::string n) : Owner(std::move(n)) {}
    std::optional<Destroyer>* target = nullptr;
    void notifyOwnableDeletion(RVXOwnable& o) override {
        Owner::notifyOwnableDeletion(o);
        if (target) target->reset();
    }
};

TEST_F(RVXOwnableTest, OwnersDestroyedDuringTheNotificationWalkAreSkipped) {
    // Members are laid out in declaration order, which is the order in
    // which the owners are told: the first destroys the second, the third
    // destroys itself, and the walk goes on to the last.
    struct Layout {
        Destroyer first{"first"};
        std::optional<Destroyer> victim{std::in_place, "victim"};
        std::optional<Destroyer> self{std::in_place, "self"};
        Owner last{"last"};
    } layout;
    ASSERT_LT(static_cast<void*>(&layout.first), static_cast<void*>(&*layout.victim));
    ASSERT_LT(static_cast<void*>(&*layout.victim), static_cast<void*>(&*layout.self));
    ASSERT_LT(static_cast<void*>(&*layout.self), static_cast<void*>(&layout.last));
    layout.first.target = &layout.victim;
    layout.self->target = &layout.self;
    auto thing = std::make_unique<Thing>();
    for (RVXOwner* owner : std::initializer_list<RVXOwner*>{&layout.last, &*layout.self, &*layout.victim, &layout.first, &a})
        thing->own(*owner);
    events.clear();
    thing.reset();  // a is current and not told
    EXPECT_FALSE(layout.victim.has_value());
    EXPECT_FALSE(layout.self.has_value());
    EXPECT_EQ(events, (Events{"first:deleted", "self:deleted", "last:deleted"}));
}

TEST_F(RVXOwnableTest, CopiesStartUnownedAndOwnNothing) {
    Thing thing;
    thing.own(a);
    Thing copy(thing);
    EXPECT_EQ(copy.owner(), nullptr);
    Owner ownerCopy(a);
    EXPECT_EQ(thing.owner(), &a);
    events.clear();
}

}  // namespace
