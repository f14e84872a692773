// The remote client's reading of a server's WebSocket frames on ws://, fed a
// byte stream: every frame it takes lies within the bytes and, written again
// the way the client writes its own (masked with a zero key), gives back the
// bytes it was read from; an incomplete frame takes nothing and says nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/services/websocket_frames.h"

namespace frames = platform::websocket_frames;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    constexpr size_t kMaxPayload = 1 << 16;
    std::string_view rest = all;
    std::string error;
    while (!rest.empty()) {
        frames::Frame frame;
        const size_t used = frames::Parse(rest, kMaxPayload, frame, error);
        if (used == 0) break;
        FUZZ_CHECK(error.empty());
        FUZZ_CHECK(used <= rest.size());
        FUZZ_CHECK(frame.payload.size() <= kMaxPayload);
        FUZZ_CHECK(frame.payload.data() >= rest.data() &&
                   frame.payload.data() + frame.payload.size() == rest.data() + used);
        const auto op = static_cast<unsigned>(frame.opcode);
        if (op >= 0x8) FUZZ_CHECK(frame.fin && frame.payload.size() <= 125);
        if (frame.fin) {
            // The client's writer, mask bit and zero key taken out, is the server's frame.
            std::string again;
            frames::AppendMasked(again, frame.opcode, frame.payload, 0);
            const size_t head = again.size() - frame.payload.size() - 4;
            FUZZ_CHECK(static_cast<unsigned char>(again[1]) & 0x80);
            again[1] = static_cast<char>(static_cast<unsigned char>(again[1]) & 0x7F);
            again.erase(head, 4);
            FUZZ_CHECK(again == rest.substr(0, used));
        }
        rest.remove_prefix(used);
    }
    return 0;
}
