// Where scene objects and components are made: each counts as an allocation
// for a program that counts them, and a place freed and used again at once
// is not taken for the object that was there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "platform/engine/allocation_counter.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/object_storage.h"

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

// The pools themselves (which the sanitizer build leaves out of object making):
// places of a block at one stride, large ones on a cache line, none sharing a
// byte with another across blocks, and a place given back taken again first.
TEST(ObjectStorage, APoolHandsOutDistinctPlacesAtOneStride) {
    using platform::object_storage::RoundedSize;
    using platform::object_storage::SizePool;
    struct Case {
        std::size_t asked, placeSize;
        bool onALine;
    };
    for (const Case c : {Case{1, 16, false}, Case{24, 32, false}, Case{200, 208, false}, Case{256, 256, true},
                         Case{300, 320, true}, Case{5000, 5056, true}}) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(RoundedSize(c.asked), c.placeSize);
        SizePool pool(c.asked);
        ASSERT_EQ(pool.PlaceSize(), c.placeSize);
        // Enough places for several blocks, each filled with a byte of its own.
        const std::size_t count = 3 * (32 * 1024 / c.placeSize + 8);
        std::vector<std::byte*> places;
        for (std::size_t i = 0; i < count; ++i) {
            auto* place = static_cast<std::byte*>(pool.Take());
            std::memset(place, static_cast<int>(i % 251), c.placeSize);
            places.push_back(place);
        }
        EXPECT_EQ(std::set<std::byte*>(places.begin(), places.end()).size(), count);
        EXPECT_EQ(places[1] - places[0], static_cast<std::ptrdiff_t>(c.placeSize));
        if (c.onALine) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(places[0]) % 64, 0u);
        }
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(places[i][0], static_cast<std::byte>(i % 251)) << i;
            ASSERT_EQ(places[i][c.placeSize - 1], static_cast<std::byte>(i % 251)) << i;
        }
        pool.Give(places[4]);
        pool.Give(places[7]);
        EXPECT_EQ(pool.Take(), places[7]);
        EXPECT_EQ(pool.Take(), places[4]);
    }
}

}  // namespace
