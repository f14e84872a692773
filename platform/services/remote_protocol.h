// The wire protocol between the remote client (remote_client.h) and the cloud
// server: one JSON object per WebSocket text message.
//
// Requests carry a client-chosen id and name one operation:
//   {"id":1,"op":"set","path":"Varkun/Notice/Type","value":20}
//   {"id":2,"op":"timestamp","path":"TimeSetter/Time"}
//   {"id":3,"op":"update","path":"Varkun/Notice","value":{"Name":"Zav","Type":0}}
//   {"id":4,"op":"remove","path":"Varkun/Power/u1/Powerx"}
//   {"id":5,"op":"get","path":"Varkun/Bests","orderBy":"Power","limit":"last","count":10}
//   {"id":6,"op":"listen","path":"Varkun/Notice","listener":6}
//   {"id":7,"op":"unlisten","listener":6}
//   {"id":8,"op":"ready"}
//   {"id":9,"op":"create"|"signIn"|"reauth","email":"...","password":"..."}
//   {"id":10,"op":"resume","token":"..."}
//   {"id":11,"op":"changeEmail","email":"..."} / {"op":"changePassword","password":"..."}
//   {"id":12,"op":"delete"} / {"id":13,"op":"signOut"}
// Answers: {"id":1,"ok":true} plus "value" (get, listen: the current value;
// null when missing), "order" (ordered queries: child keys in query order),
// "user" {"userId","email"}, "token" and "expires" (sign-in operations); or
// {"id":1,"ok":false,"error":"why"} ("id" is null when the frame had none).
// Listener events: {"event":6,"value":...} or {"event":6,"error":"why"}.
//
// The server answers one connection's requests in the order they were sent,
// and sends the listener events a write causes before that write's answer.
//
// Limits: a request frame is at most kMaxRequestBytes; every field is checked
// (unknown fields refused). Path keys must be in the form EscapeKey writes:
// a "%" always starts the escape of a character that needs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/services/tree_database.h"

namespace platform::wire {

inline constexpr size_t kMaxRequestBytes = 64 * 1024;
inline constexpr size_t kMaxAnswerBytes = 64 * 1024 * 1024;
inline constexpr size_t kMaxNesting = 40;  // objects within objects in one frame
inline constexpr uint64_t kMaxId = (uint64_t{1} << 53);

enum class Op {
    Ready, Set, Timestamp, Update, Remove, Get, Listen, Unlisten,
    Create, SignIn, Resume, Reauth, ChangeEmail, ChangePassword, Delete, SignOut,
};

const char* OpName(Op op);
bool IsWrite(Op op);  // Set, Timestamp, Update, Remove

struct Request {
    uint64_t id = 0;
    bool hasId = false;
    Op op = Op::Ready;
    TreePath path;
    nlohmann::json value;  // set, update
    QueryOptions query;    // get
    uint64_t listener = 0; // listen, unlisten
    std::string email, password, token;
};

// Empty when `key` is a key in escaped form; otherwise why not.
std::string WireKeyError(std::string_view key);
// Empty when `value` can be stored: strings (UTF-8), finite numbers, null and
// objects of them whose keys pass WireKeyError; otherwise why not.
std::string WireValueError(const nlohmann::json& value);

// Deepest nesting of objects and arrays in a JSON text, without parsing it
// (so hostile nesting is refused before the parser allocates for it).
size_t Nesting(std::string_view text);

// Parses and checks one request frame. Empty on success; otherwise the
// refusal, with `out.hasId` telling whether the id could be read.
std::string ParseRequest(std::string_view frame, Request& out);

// The frame for a request (client side).
nlohmann::json EncodeRequest(const Request& request);

// Answers and events (server side).
nlohmann::json Ok(uint64_t id);
nlohmann::json Refuse(const Request& request, std::string_view error);
nlohmann::json Event(uint64_t listener, const nlohmann::json& value);
nlohmann::json EventError(uint64_t listener, std::string_view error);

// Serialises for the wire; invalid UTF-8 never reaches a frame (replaced).
std::string Dump(const nlohmann::json& message);

}  // namespace platform::wire
