// The account change in progress: a rename or a deletion that the account
// service has been, or is being, asked to make.
//
// Both flows touch four places that no single write covers: the account
// service, the cloud record, the name index and the profile file. The note
// is written (atomically) before the service is asked, and removed once every
// place holds the outcome; a start-up that finds it left behind by a crash
// asks the service which side it is on and finishes the change or drops it
// (LoginManager::LoginCheck), so the four places end on the old state or the
// new one. It holds login names and the account id, never a password.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cloud {

struct AccountChange {
    enum class Kind { Rename = 1, Delete = 2 };
    Kind kind = Kind::Rename;
    std::string userId;
    // Rename: the display name and login name before and after.
    std::string oldName, oldLogin, newName, newLogin;
    // Delete: the login name of the account being deleted.
    std::string login;
};

// "account-change.pending" in the data folder.
std::filesystem::path AccountChangeFile();

// False (with the reason in the log) when the note could not be written:
// then the change must not be started.
bool WriteAccountChange(const AccountChange& change);
// The note left by an earlier run, if any; a damaged note is logged and ignored.
std::optional<AccountChange> ReadAccountChange();
void ClearAccountChange();

}  // namespace cloud
