// WebSocket frames as the remote client speaks them on a plain ws://
// connection: its own frames masked, the server's read one at a time from a
// buffer. Owning the framing lets any thread put a whole frame on the socket
// in one send, and lets several waiting frames leave in one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::websocket_frames {

enum class Opcode : uint8_t { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// Appends one whole, final frame of a client (masked with `mask`) to `out`.
void AppendMasked(std::string& out, Opcode opcode, std::string_view payload, uint32_t mask);

// The accept value a server must answer to the handshake key `key`.
std::string AcceptFor(std::string_view key);

struct Frame {
    bool fin = false;
    Opcode opcode = Opcode::Text;
    std::string_view payload;  // within the buffer given to Parse
};

// Reads the server frame at the start of `data` (a server's frames are never
// masked). Returns the bytes it takes, 0 while the frame is not whole yet;
// `error` says why the bytes are no frame a server may send (then 0).
size_t Parse(std::string_view data, size_t maxPayload, Frame& frame, std::string& error);

}  // namespace platform::websocket_frames
