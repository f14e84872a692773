// A bare WebSocket peer on the server's port, for tests that need frames the
// client would never send, or writes sent without waiting for their answers.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace server::testing {

class RawPeer {
public:
    explicit RawPeer(uint16_t port) : ws(io) {
        boost::asio::ip::tcp::resolver resolver(io);
        boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws.handshake("127.0.0.1", "/");
    }
    // Sends exactly `frame` and reads the next frame back (a discarded value when it is no JSON).
    nlohmann::json Ask(const std::string& frame, bool binary = false) {
        ws.binary(binary);
        ws.write(boost::asio::buffer(frame));
        return Next(false);
    }
    void Send(const nlohmann::json& frame) {
        ws.binary(false);
        ws.write(boost::asio::buffer(frame.dump()));
    }
    // The next frame; by default a frame that is no JSON throws.
    nlohmann::json Next(bool strict = true) {
        boost::beast::flat_buffer buffer;
        ws.read(buffer);
        return nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, strict);
    }

private:
    boost::asio::io_context io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
};

}  // namespace server::testing
