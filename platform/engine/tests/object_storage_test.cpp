// Where scene objects and components are made: each counts as an allocation
// for a program that counts them, and a place freed and used again at once
// is not taken for the object that was there.
#include <gtest/gtest.h>

#include "platform/engine/allocation_counter.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace {

struct Probe : platform::Component {
    int value = 0;
};

TEST(ObjectStorage, EachObjectMadeCountsAsOneAllocation) {
    delete new Probe;  // leaves a free slot in the object table, so the next takes no more room there
    const long before = platform::allocation_counter::Count();
    Probe* probe = new Probe;
    EXPECT_EQ(platform::allocation_counter::Count() - before, 1);
    delete probe;
}

TEST(ObjectStorage, AReferenceToAnObjectWhosePlaceIsUsedAgainReadsAsEmpty) {
    Probe* first = new Probe;
    first->value = 1;
    const platform::Ref<Probe> toFirst(first);
    delete first;
    Probe* second = new Probe;  // where the first was, unless the sanitizer keeps freed places apart
    second->value = 2;
    EXPECT_EQ(toFirst.Get(), nullptr);
    const platform::Ref<Probe> toSecond(second);
    ASSERT_EQ(toSecond.Get(), second);
    EXPECT_EQ(toSecond->value, 2);
    delete second;
}

}  // namespace
