// Plain HTTP on the server's port: a health probe and the admin page.
//
//   GET  /health                 "ok"
//   GET  /admin, /admin/FILE     the page's static files (from adminFiles)
//   GET  /admin/api/get?path=P[&orderBy=K&limit=first|last&count=N]
//   POST /admin/api/set          {"path": P, "value": V}
//
// The API answers only with "Authorization: Bearer <admin token>" (compared in
// constant time) and writes only what the page edits: the expected game
// version (Varkun/Settings/Versiyon, text) and a player's power adjustment
// (Varkun/Power/<uid>/Powerx, a 32-bit whole number). Every admin write is logged.
// Without an admin token the page and the API are off.
#pragma once

#include <boost/beast/http.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/services/remote_protocol.h"
#include "platform/services/tree_path.h"
#include "server/tree_store.h"

namespace server {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

HttpResponse AnswerHttp(const HttpRequest& request, const std::filesystem::path& adminFiles,
                        const std::string& adminToken, TreeStore& tree,
                        const std::function<platform::TaskResult(const platform::wire::Request&)>& write);

// Decodes %XX and "+" of a query-string part; false when malformed.
bool DecodeQueryPart(std::string_view in, std::string& out);

// What the page sends, read into a checked wire request (the query string of
// /admin/api/get, the body of /admin/api/set). Empty on success; otherwise why
// the request is malformed.
std::string ReadAdminGet(std::string_view query, platform::wire::Request& out);
std::string ReadAdminSet(std::string_view body, platform::wire::Request& out);
// Empty when the page may make this write: the expected version and a
// player's power adjustment; otherwise why not.
std::string AdminWriteError(const platform::wire::Request& write);

}  // namespace server
