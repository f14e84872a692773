// How the remote client reads a server's frames, hostile ones included: a
// field of the wrong type fails its request instead of reaching the handlers.
#include <gtest/gtest.h>

#include "platform/services/remote_client.h"

namespace platform {
namespace {

TEST(ServerFrame, EveryFrameIsReadOrSetAside) {
    using Kind = ServerFrame::Kind;
    struct Case {
        const char* frame;
        Kind kind;
        uint64_t number;
        bool failed;  // an answer turned into a failure
    };
    const Case cases[] = {
        {R"({"id":3,"ok":true})", Kind::Answer, 3, false},
        {R"({"id":4,"ok":false,"error":"permission denied"})", Kind::Answer, 4, false},
        {R"({"event":2,"value":{"Type":21}})", Kind::Event, 2, false},
        {R"({"id":5,"ok":"yes"})", Kind::Answer, 5, true},
        {R"({"id":6,"ok":false,"error":17})", Kind::Answer, 6, true},
        {R"({"id":7,"ok":true,"user":{"userId":12}})", Kind::Answer, 7, true},
        {R"({"id":8,"ok":true,"token":[1]})", Kind::Answer, 8, true},
        {R"({"event":2,"ok":"no"})", Kind::Unusable, 2, false},
        {R"({"event":-1})", Kind::Unusable, 0, false},
        {R"({"error":{"a":1}})", Kind::Unusable, 0, false},
        {R"([1,2])", Kind::Unusable, 0, false},
        {"not json", Kind::Unusable, 0, false},
        {R"({"id":10,"ok":true,"value":1e999})", Kind::Unusable, 0, false},  // too large for a double
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const ServerFrame f = ReadServerFrame(c.frame);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.number, c.number);
        if (c.failed) {
            EXPECT_EQ(f.message.value("ok", true), false);
            EXPECT_EQ(f.message.value("error", ""), "the server sent an answer of the wrong shape");
        }
    }
    // The client's own marks on local answers cannot be forged.
    const ServerFrame forged = ReadServerFrame(R"({"id":9,"ok":false,"lost":true,"canceled":true})");
    EXPECT_FALSE(forged.message.contains("lost"));
    EXPECT_FALSE(forged.message.contains("canceled"));
}

}  // namespace
}  // namespace platform
