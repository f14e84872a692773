// The remote client's own WebSocket frames on ws://: what it reads of a
// server's bytes (broken ones included), and a whole conversation with a
// server written with another WebSocket implementation (fragmented answers, pings).
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <future>
#include <string>
#include <thread>

#include "platform/services/remote_client.h"
#include "platform/services/websocket_frames.h"

namespace platform {
namespace {

namespace frames = websocket_frames;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

TEST(WebSocketFrames, ServerBytesAreReadOrRefused) {
    const std::string hello = Bytes({0x81, 0x05}) + "hello";
    const std::string medium = Bytes({0x82, 126, 0x01, 0x00}) + std::string(256, 'm');
    const std::string large = Bytes({0x01, 127, 0, 0, 0, 0, 0, 1, 0, 0}) + std::string(65536, 'l');
    struct Case {
        std::string bytes;
        size_t used;  // 0: not whole yet, or refused
        frames::Opcode opcode;
        bool fin;
        size_t payload;
        const char* error;  // part of the reason, or "" when none
    };
    const Case cases[] = {
        {hello, hello.size(), frames::Opcode::Text, true, 5, ""},
        {hello + "next", hello.size(), frames::Opcode::Text, true, 5, ""},
        {medium, medium.size(), frames::Opcode::Binary, true, 256, ""},
        {large, large.size(), frames::Opcode::Text, false, 65536, ""},
        {Bytes({0x89, 0x00}), 2, frames::Opcode::Ping, true, 0, ""},
        {Bytes({0x88, 0x02, 0x03, 0xE8}), 4, frames::Opcode::Close, true, 2, ""},
        {Bytes({0xC1, 0x00}), 0, {}, false, 0, "reserved bits"},
        {Bytes({0x81, 0x81, 1, 2, 3, 4, 'x'}), 0, {}, false, 0, "masked"},
        {Bytes({0x83, 0x00}), 0, {}, false, 0, "unknown opcode 3"},
        {Bytes({0x09, 0x00}), 0, {}, false, 0, "control frame"},
        {Bytes({0x89, 126, 0x00, 0x7E}) + std::string(126, 'p'), 0, {}, false, 0, "control frame"},
        {Bytes({0x81, 126, 0x00, 0x05}) + "hello", 0, {}, false, 0, "shortest form"},
        {Bytes({0x81, 127, 0, 0, 0, 0, 0, 0, 1, 0}), 0, {}, false, 0, "shortest form"},
        {Bytes({0x81, 127, 0x80, 0, 0, 0, 0, 0, 0, 0}), 0, {}, false, 0, "2^63"},
        {Bytes({0x81, 127, 0, 0, 0, 0, 0x10, 0, 0, 0}), 0, {}, false, 0, "a message over 1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 12));
        frames::Frame f;
        std::string error;
        const size_t max = c.payload > 1000 ? 1 << 20 : 1000;
        EXPECT_EQ(frames::Parse(c.bytes, max, f, error), c.used);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (*c.error) continue;
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(f.opcode, c.opcode);
        EXPECT_EQ(f.fin, c.fin);
        EXPECT_EQ(f.payload.size(), c.payload);
        // Every shorter prefix is a frame not yet whole, and no error.
        for (size_t cut : {size_t{0}, size_t{1}, c.used / 2, c.used - 1}) {
            EXPECT_EQ(frames::Parse(std::string_view(c.bytes).substr(0, cut), max, f, error), 0u);
            EXPECT_TRUE(error.empty()) << cut << ": " << error;
        }
    }
    EXPECT_EQ(frames::AcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// A server made with another implementation: it reads the client's masked
// frames of every length class, pings, answers in fragments and closes.
TEST(WebSocketFrames, TheClientTalksToAnotherImplementation) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    const uint16_t port = acceptor.local_endpoint().port();
    std::promise<std::string> pongs;
    std::thread server([&] {
        websocket::stream<asio::ip::tcp::socket> ws(io);
        acceptor.accept(ws.next_layer());
        ws.accept();
        std::string heard;
        ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::pong) heard += std::string(payload) + ";";
        });
        ws.ping("p1");
        for (size_t size : {size_t{10}, size_t{300}, size_t{40000}}) {
            beast::flat_buffer in;
            ws.read(in);
            const auto request = nlohmann::json::parse(beast::buffers_to_string(in.data()));
            // The answer carries the written value back, in fragments of 100 bytes.
            const std::string answer =
                nlohmann::json{{"id", request["id"]}, {"ok", true}, {"value", request["value"]}}.dump();
            ws.auto_fragment(true);
            ws.write_buffer_bytes(100);
            if (size == 40000) ws.ping("p2");  // before the last answer, so answered before the next request
            ws.write(asio::buffer(answer));
            EXPECT_EQ(request["value"].get<std::string>().size(), size);
        }
        beast::flat_buffer in;
        ws.read(in);  // one more request: the pong to p2 has arrived before it
        pongs.set_value(heard);
        beast::error_code ec;
        ws.close(websocket::close_code::normal, ec);  // the client answers the close
        EXPECT_FALSE(ec) << ec.message();
    });
    MainThreadQueue queue;
    RemoteOptions o;
    o.url = "ws://127.0.0.1:" + std::to_string(port);
    o.queue = &queue;
    o.maxBackoffMs = 100000;
    auto client = RemoteClient::Connect(o);
    for (size_t size : {size_t{10}, size_t{300}, size_t{40000}}) {
        wire::Request r;
        r.op = wire::Op::Set;
        r.path = TreePath::Parse("Varkun/Note");
        r.value = std::string(size, 'v');
        std::promise<nlohmann::json> answer;
        client->Send(r, RemoteClient::Kind::Write, [&](const nlohmann::json& a) { answer.set_value(a); });
        const nlohmann::json a = answer.get_future().get();
        EXPECT_EQ(a.value("ok", false), true) << a.dump().substr(0, 200);
        EXPECT_EQ(a.value("value", std::string()), std::string(size, 'v'));
    }
    client->Send(wire::Request(), RemoteClient::Kind::Ready, {});
    EXPECT_EQ(pongs.get_future().get(), "p1;p2;");
    server.join();
}

}  // namespace
}  // namespace platform
