// The cloud server's request parser on arbitrary frames: a frame is refused
// with a reason or read into a request that, written out again by the
// client's encoder, parses to the same request. Answers built from what a
// request carried always serialise to valid JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/services/remote_protocol.h"

namespace wire = platform::wire;

namespace {

bool SameRequest(const wire::Request& a, const wire::Request& b) {
    return a.id == b.id && a.hasId == b.hasId && a.op == b.op && a.path == b.path && a.value == b.value &&
           a.query.orderByChild == b.query.orderByChild && a.query.limit == b.query.limit &&
           a.query.count == b.query.count && a.listener == b.listener && a.email == b.email &&
           a.password == b.password && a.token == b.token;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    wire::Request request;
    const std::string refusal = wire::ParseRequest(frame, request);

    const nlohmann::json answer = refusal.empty() ? wire::Ok(request.id) : wire::Refuse(request, refusal);
    const std::string text = wire::Dump(answer);
    FUZZ_CHECK(!nlohmann::json::parse(text, nullptr, false).is_discarded());
    if (!refusal.empty()) return 0;

    if (request.op == wire::Op::Set || request.op == wire::Op::Update) {
        FUZZ_CHECK(wire::WireValueError(request.value).empty());
        const std::string event = wire::Dump(wire::Event(1, request.value));
        FUZZ_CHECK(nlohmann::json::parse(event, nullptr, false) == wire::Event(1, request.value));
    }
    if (!request.path.IsRoot() && request.path.Valid())
        for (const std::string& key : request.path.Keys()) FUZZ_CHECK(wire::WireKeyError(key).empty());

    const std::string again = wire::Dump(wire::EncodeRequest(request));
    wire::Request reread;
    const std::string why = wire::ParseRequest(again, reread);
    if (!why.empty()) std::fprintf(stderr, "re-encoded request refused: %s\n%s\n", why.c_str(), again.c_str());
    FUZZ_CHECK(why.empty());
    FUZZ_CHECK(SameRequest(request, reread));
    return 0;
}
