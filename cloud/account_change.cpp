/*
 * Keeps one pending rename or deletion on disk as a small JSON object and turns it back into an
 * AccountChange. Writing, reading and clearing all go through the same path, so there is room for
 * one change at a time. The kind strings and field names must stay alike in the writer and the
 * reader, because the reader rejects a note with a missing or mistyped field.
 */
#include "cloud/account_change.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "platform/engine/application.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"

namespace cloud {

std::filesystem::path AccountChangeFile() { return platform::DataFolder::Path() / "account-change.pending"; }

bool WriteAccountChange(const AccountChange& change) {
    nlohmann::json j = {{"kind", change.kind == AccountChange::Kind::Rename ? "rename" : "delete"},
                        {"userId", change.userId}};
    if (change.kind == AccountChange::Kind::Rename) {
        j["oldName"] = change.oldName;
        j["oldLogin"] = change.oldLogin;
        j["newName"] = change.newName;
        j["newLogin"] = change.newLogin;
    } else {
        j["login"] = change.login;
    }
    std::error_code ec;
    // The error is not looked at here: the result of the write below decides the answer.
    std::filesystem::create_directories(platform::DataFolder::Path(), ec);
    platform::FileResult result = platform::WriteFileAtomic(AccountChangeFile(), j.dump(), 0600);
    if (!result) platform::Log::Error("The account change was not started: " + result.error);
    return static_cast<bool>(result);
}

std::optional<AccountChange> ReadAccountChange() {
    const std::filesystem::path file = AccountChangeFile();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    const std::optional<std::string> text = platform::ReadFile(file, 64 * 1024);
    if (!text) {
        platform::Log::Error("The account change note " + file.string() + " could not be read; it is left as it is");
        return std::nullopt;
    }
    // With exceptions off, bad JSON gives a discarded value that is not an object, so each field
    // comes back empty and the note is reported as damaged below.
    nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    auto field = [&](const char* name) -> std::optional<std::string> {
        if (!j.is_object() || !j.contains(name) || !j[name].is_string()) return std::nullopt;
        return j[name].get<std::string>();
    };
    const std::optional<std::string> kind = field("kind"), userId = field("userId");
    AccountChange change;
    bool whole = kind && userId && !userId->empty();
    if (whole && *kind == "rename") {
        change.kind = AccountChange::Kind::Rename;
        const auto oldName = field("oldName"), oldLogin = field("oldLogin"), newName = field("newName"),
                   newLogin = field("newLogin");
        // Only the new login must be non-empty; the old names and the new display name may be
        // empty strings as long as they are present.
        whole = oldName && oldLogin && newName && newLogin && !newLogin->empty();
        if (whole) {
            change.oldName = *oldName;
            change.oldLogin = *oldLogin;
            change.newName = *newName;
            change.newLogin = *newLogin;
        }
    } else if (whole && *kind == "delete") {
        change.kind = AccountChange::Kind::Delete;
        const auto login = field("login");
        whole = login.has_value();
        if (whole) change.login = *login;
    } else {
        whole = false;
    }
    if (!whole) {
        platform::Log::Error("The account change note " + file.string() + " is damaged; it is left as it is and ignored");
        return std::nullopt;
    }
    change.userId = *userId;
    return change;
}

// A note that is already gone is no error, so this can be called again.
void ClearAccountChange() {
    std::error_code ec;
    std::filesystem::remove(AccountChangeFile(), ec);
}

}  // namespace cloud
