// The access rules file on arbitrary text: it parses or is refused with a
// reason, and rules that parse answer every read and write without crashing,
// with a reason for each refusal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "server/rules.h"

namespace {

using nlohmann::json;
using platform::wire::Op;

platform::wire::Request Write(Op op, const char* path, json value) {
    platform::wire::Request r;
    r.op = op;
    r.path = platform::TreePath::Parse(path);
    r.value = std::move(value);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    std::string error;
    const auto rules = server::AccessRules::Parse(std::string(reinterpret_cast<const char*>(data), size), error);
    if (!rules) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    static const platform::wire::Request writes[] = {
        Write(Op::Set, "Varkun/Scores/u1/Level", 5),
        Write(Op::Update, "Varkun/Power/u2", {{"Power", 7}, {"Powerx", nullptr}}),
        Write(Op::Remove, "Varkun/Power/u2/Powerx", nullptr),
        Write(Op::Timestamp, "TimeSetter/Time", nullptr),
        Write(Op::Set, "Varkun/Notice", {{"Name", "a"}, {"Type", 3}, {"x", {{"y", 1}}}}),
    };
    const server::StoredValue stored = [](const platform::TreePath& p) -> std::optional<json> {
        if (p.Keys().size() % 2 == 0) return json(7);
        return json();
    };
    for (const char* caller : {"", "u1", "u2"})
        for (const auto& w : writes) {
            (void)rules->CheckWrite(server::Caller{caller}, w, stored);
            const std::string read = rules->CheckRead(server::Caller{caller}, w.path);
            if (!read.empty()) FUZZ_CHECK(read.find("permission denied") == 0);
        }
    return 0;
}
