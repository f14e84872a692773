/*
 * Builds the client's masked WebSocket frames, computes the expected handshake answer and decodes
 * the server's frames. The functions keep no state: AppendMasked adds to a string the caller owns,
 * and Parse looks only at the start of the bytes it is given. A caller therefore drops the count
 * Parse returns and calls it again for the next frame, joining fragmented messages itself.
 */
#include "platform/services/websocket_frames.h"

#include <openssl/evp.h>

#include <cstring>

namespace platform::websocket_frames {

void AppendMasked(std::string& out, Opcode opcode, std::string_view payload, uint32_t mask) {
    const size_t n = payload.size();
    // The largest header is 14 bytes: two fixed, eight of extended length and four of mask key.
    unsigned char head[14];
    size_t h = 0;
    head[h++] = static_cast<unsigned char>(0x80 | static_cast<unsigned>(opcode));
    // Lengths up to 125 fit in the second byte, whose top bit marks the frame as masked. A payload
    // of 300 bytes is written as 126 followed by 01 2C.
    if (n < 126) {
        head[h++] = static_cast<unsigned char>(0x80 | n);
    } else if (n <= 0xFFFF) {
        head[h++] = 0x80 | 126;
        head[h++] = static_cast<unsigned char>(n >> 8);
        head[h++] = static_cast<unsigned char>(n);
    } else {
        head[h++] = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8) head[h++] = static_cast<unsigned char>(uint64_t{n} >> shift);
    }
    unsigned char key[4] = {static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
                            static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
    std::memcpy(head + h, key, 4);
    h += 4;
    const size_t start = out.size();
    out.append(reinterpret_cast<const char*>(head), h);
    out.append(payload);
    // Taken only after both appends, since either may move the buffer; `start` skips the frames
    // already waiting in it.
    char* p = out.data() + start + h;
    // Eight bytes at a time: the key repeats every four.
    uint64_t wide;
    unsigned char eight[8] = {key[0], key[1], key[2], key[3], key[0], key[1], key[2], key[3]};
    std::memcpy(&wide, eight, 8);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v ^= wide;
        std::memcpy(p + i, &v, 8);
    }
    // The wide loop stops at a multiple of eight, so i % 4 is still in step with the key. Of 23
    // bytes, 16 are masked above and 7 here.
    for (; i < n; ++i) p[i] = static_cast<char>(p[i] ^ key[i % 4]);
}

std::string AcceptFor(std::string_view key) {
    static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string text(key);
    text += kGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    // Base64 turns each three bytes, rounded up, into four characters, and EVP_EncodeBlock adds a
    // terminating NUL. The 20-byte SHA-1 digest gives 28 characters.
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
}

size_t Parse(std::string_view data, size_t maxPayload, Frame& frame, std::string& error) {
    error.clear();
    // A return of 0 with `error` empty asks for more bytes; the caller must test `error` to tell
    // this from a broken frame.
    if (data.size() < 2) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
    const unsigned b0 = byte(0), b1 = byte(1);
    if (b0 & 0x70) {
        error = "reserved bits set";
        return 0;
    }
    if (b1 & 0x80) {
        error = "a masked frame from the server";
        return 0;
    }
    const unsigned op = b0 & 0x0F;
    const bool control = op >= 0x8;
    if (op != 0x0 && op != 0x1 && op != 0x2 && op != 0x8 && op != 0x9 && op != 0xA) {
        error = "unknown opcode " + std::to_string(op);
        return 0;
    }
    uint64_t length = b1 & 0x7F;
    size_t head = 2;
    if (length == 126) {
        if (data.size() < 4) return 0;
        // Extended lengths are big-endian: 01 00 means 256, for a frame of 260 bytes in all.
        length = (uint64_t{byte(2)} << 8) | byte(3);
        head = 4;
        if (length < 126) {
            error = "a length not in its shortest form";
            return 0;
        }
    } else if (length == 127) {
        if (data.size() < 10) return 0;
        length = 0;
        for (size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
        head = 10;
        if (length >> 63) {
            error = "a length over 2^63";
            return 0;
        }
        if (length <= 0xFFFF) {
            error = "a length not in its shortest form";
            return 0;
        }
    }
    if (control && (length > 125 || !(b0 & 0x80))) {
        error = "a control frame that is fragmented or longer than 125 bytes";
        return 0;
    }
    // Checked before waiting for the payload, so an oversized frame is refused from its header
    // alone instead of being buffered.
    if (length > maxPayload) {
        error = "a message over " + std::to_string(maxPayload) + " bytes";
        return 0;
    }
    // The header is known to be present, so the subtraction cannot wrap. `frame` is written only
    // once the whole frame is there.
    if (data.size() - head < length) return 0;
    frame.fin = (b0 & 0x80) != 0;
    frame.opcode = static_cast<Opcode>(op);
    frame.payload = data.substr(head, static_cast<size_t>(length));
    return head + static_cast<size_t>(length);
}

}  // namespace platform::websocket_frames
