// The profile screen's rename and log-in, and the settings' sound, language
// and delete-account buttons, walked through the menu driver.
#include <future>

#include "cloud/account_change.h"
#include "cloud/backend.h"
#include "game/profile/profile_file.h"
#include "menu_fixture.h"
#include "platform/services/account_records.h"
#include "platform/services/embedded_auth_service.h"
#include "platform/services/file_credential_store.h"

// Time in a session passes through the wait commands, so the script can look just before and just
// after a message is due. The six shows are, in order: the fresh card, the refusal, right after
// the second press, 7.9 s after it, 8.0 s after it, and the card opened anew.
TEST_F(MenuSession, RenameShowsItsOutcomeAbout8SecondsAfterThePress) {
    const std::string out = Run(
        "press welcomeClose\n"
        "press profile\n"
        "show\n"
        "press rename\n"
        "wait 4.1\n"
        "show\n"
        "press failBack\n"
        "type newName Alp7\n"
        "press rename\n"
        "show\n"
        "wait 7.9\n"
        "show\n"
        "wait 0.1\n"
        "show\n"
        "press successBack\n"
        "press profileBack\n"
        "press profile\n"
        "state\n"
        "show\n");
    const std::string before = Answer(out, "show", 0);
    // Only the start of the generated name is compared. Tests that need the full name read it from
    // the output with NameIn.
    EXPECT_THAT(before, HasSubstr("[ProfilePanel]\n  Profile\n  Your username in the game <color=lime>Zav"));
    // These are a new player's starting values. Other tests build on them, such as the maximum
    // damage of 110 after a reward of 10.
    EXPECT_THAT(before, HasSubstr("  Castles conquered  0\n  Level  0\n  Minimum damage  50\n  Maximum damage  100\n  Health  1000\n"));
    EXPECT_THAT(before, HasSubstr("  [RenameForm]\n    {newName} (New name)\n    (rename) Change Name\n"));
    // An empty name: message 3, 4 s after the press.
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("  [MessagePanel]\n    *FailIcon\n    Fill the username field.\n    *Failed\n    (failBack) Back\n"));
    EXPECT_THAT(Answer(out, "show", 2), HasSubstr("  [MessagePanel]\n    Changing username...\n"));
    // Still pending 7.9 s after the press; the next wait of 0.1 s brings it to 8.0 s and the
    // outcome appears. An accepted name thus takes twice as long to answer as the empty one.
    EXPECT_THAT(Answer(out, "show", 3), HasSubstr("    Changing username...\n"));
    EXPECT_THAT(Answer(out, "show", 4), HasSubstr("    *SuccessIcon\n    Name changed successfully!\n    *Done\n    (successBack) OK\n"));
    // The card follows the rename at once, without being closed and opened again.
    EXPECT_THAT(Answer(out, "show", 4), HasSubstr("Your username in the game <color=lime>Alp7\n"));
    EXPECT_THAT(Answer(out, "state"), HasSubstr("name: Alp7\n"));
    EXPECT_THAT(Answer(out, "show", 5), HasSubstr("Your username in the game <color=lime>Alp7\n"));
    // successBack closed the message, and it must not come back when the profile is opened again.
    EXPECT_THAT(Answer(out, "show", 5), Not(HasSubstr("[MessagePanel]")));
    // The names are the keys of this node, so contains checks that the new name was registered in
    // the store and not merely shown on the card.
    EXPECT_TRUE(Stored("Varkun/UserCheck").contains("Alp7")) << Stored("Varkun/UserCheck");
}

// The session starts with its own new player, fails to log in to the prepared account with a wrong
// password, then succeeds with the right one. Name, level, damage and castles must afterwards all
// be those of the other account.
TEST_F(MenuSession, LogInSwitchesAccountsAndARefusalSaysSo) {
    // An account of another player, made before the session.
    platform::DataFolder::SetRoot(folder);
    // Declared outside the block because the id is needed for the seeds, while the account service
    // is closed at the end of the block, before Seed and the session open the same store.
    std::string other;
    {
        platform::EmbeddedAuthOptions o;
        o.file = cloud::StoreFile();
        o.session = "setup";
        o.MinimumCost();
        platform::EmbeddedAuthService accounts(o);
        // The result arrives through a callback. get() below blocks until it is there, so no queue
        // has to be drained on this thread, unlike in Seed.
        std::promise<std::string> made;
        // The account is made in the form the game logs in with: the typed name "Ali" becomes
        // "ali", and both name and password get their suffix. Without the suffixes the log-in
        // below would not find this account. A failed creation gives an empty id.
        accounts.CreateAccount("ali" + cloud::AccountDomainSuffix(), "secret1" + cloud::PasswordSuffix(),
                               [&](const platform::AuthResult& r) { made.set_value(r.user ? r.user->userId : ""); });
        other = made.get_future().get();
    }
    // Stops the test here, since an empty id would make the seeds below write to the parent nodes
    // instead of one player's record.
    ASSERT_FALSE(other.empty());
    Seed("Varkun/Scores/" + other, {{"Name", "Ali"}, {"Level", 23}, {"HealPot", 3}, {"ZerkPot", 3}, {"SteadyPot", 3}});
    Seed("Varkun/Stats/" + other, {{"minD", 70}, {"maxD", 120}, {"Can", 1500}});

    const std::string out = Run(
        "press welcomeClose\n"
        "press profile\n"
        "type loginName Ali\n"
        "type loginPassword wrong99\n"
        "show\n"
        "press login\n"
        "wait 8\n"
        "show\n"
        "press failBack\n"
        "type loginName Ali\n"
        "type loginPassword secret1\n"
        "press login\n"
        "wait 8\n"
        "show\n"
        "state\n"
        "press successBack\n"
        "press profileBack\n"
        "press settings\n"
        "press english\n"
        "wait 1.5\n"
        "press castles\n"
        "show\n");
    // The password is shown neither in the field nor in the echo of the command.
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("    {loginName} Ali\n    {loginPassword} *******\n"));
    // Both passwords have seven characters, so their commands are echoed as the same line; the two
    // checks below make sure that neither appears anywhere in the output.
    EXPECT_THAT(out, HasSubstr("> type loginPassword *******\n"));
    EXPECT_THAT(out, Not(HasSubstr("wrong99")));
    EXPECT_THAT(out, Not(HasSubstr("secret1")));
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("    Could not log in,\n    the name or the password is wrong...\n"));
    // A hint in parentheses means that the field is empty. The refused attempt clears both fields,
    // which is why the script types the name and the password again.
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("    {loginName} (Name)\n    {loginPassword} (Password)\n"));
    // A log-in succeeds with the same message as a rename, so it is the state below that shows the
    // accounts were switched.
    EXPECT_THAT(Answer(out, "show", 2), HasSubstr("    Name changed successfully!\n"));
    EXPECT_THAT(Answer(out, "state"), HasSubstr("name: Ali\n"));
    // Five stages make a castle: 23 / 5 = 4 castles are done, so this is the fifth, and the
    // remainder 3 means that its fourth stage is next.
    EXPECT_THAT(Answer(out, "state"), HasSubstr("level: 23 (castle 5 of 16, Köprühisar, stage 4 of 5)\n"));
    EXPECT_THAT(Answer(out, "state"), HasSubstr("damage: 70..120\n"));
    // Level 23 (read into "Level" when the main menu is entered again): castle
    // 4 in region 1, castles 0..3 conquered.
    EXPECT_THAT(Answer(out, "show", 3),
                HasSubstr("  Next castle: Köprühisar Castle.\n  Win its five stages to conquer it!\n  *Map1\n"
                          "  *Kulacahisar  *Yarhisar  *Karacahisar  *Bilecik\n"));
}

// Both sessions use the same data folder, so whatever the second one still knows must have been
// saved by the first.
TEST_F(MenuSession, MuteAndLanguageSurviveARestart) {
    const std::string first = Run(
        "press welcomeClose\n"
        "press settings\n"
        "show\n"
        "press soundOff\n"
        "show\n"
        "press turkish\n"
        "wait 1.5\n"
        "state\n");
    EXPECT_THAT(Answer(first, "show", 0), HasSubstr("  Sound  *SoundOnIcon\n"));
    EXPECT_THAT(Answer(first, "show", 1), HasSubstr("  Sound  *SoundOffIcon\n"));
    EXPECT_EQ(Answer(first, "press turkish"), "scene: Main Menu\n");
    EXPECT_THAT(Answer(first, "state"), HasSubstr("language: Turkish\n"));

    const std::string out = Run(
        "show\n"
        "press settings\n"
        "show\n");
    // The saved language wins over systemLanguage, which is still en_US: the second session opens
    // the Turkish menu, not "Main Menu EN".
    EXPECT_THAT(out, HasSubstr("ready: Main Menu\n"));
    // A third session runs inside this check just to read the name. That works because each start
    // signs in to the same saved account.
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("  Oyundaki adın <color=lime>" + NameIn(Run("state\n")) + "</color>,\n"));
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("  (castles) Kaleler\n"));
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("[WelcomeBackPanel]\n  Tekrar hoş geldin!\n"));
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("[SettingsPanel]\n  Ayarlar\n  Ses  *SoundOffIcon\n"));
}

TEST_F(MenuSession, DeletingTheAccountStartsOverWithANewOne) {
    // The wait is split in two so that each scene change is tied to its own 4 s: first back to
    // StartingScene, then on to the menu with a new account.
    const std::string out = Run(
        "state\n"
        "press welcomeClose\n"
        "press settings\n"
        "press deleteAccount\n"
        "show\n"
        "press deleteConfirm\n"
        "wait 4\n"
        "wait 4\n"
        "state\n");
    // NameIn takes the first "name: " in the output, which is the state printed before the
    // deletion.
    const std::string old = NameIn(out);
    EXPECT_THAT(Answer(out, "show"), HasSubstr("  [DeleteConfirm]\n    Delete your account?\n    All your progress will be lost.\n"));
    EXPECT_EQ(Answer(out, "wait 4", 0), "scene: StartingScene\n");
    EXPECT_EQ(Answer(out, "wait 4", 1), "scene: Main Menu EN\n");
    const std::string now = Answer(out, "state", 1);
    EXPECT_THAT(now, HasSubstr("signed in: yes\n"));
    EXPECT_THAT(now, Not(HasSubstr("name: " + old + "\n")));
    EXPECT_THAT(now, HasSubstr("name: Zav"));
    // One record means that the old player's was removed and the new player's was added.
    EXPECT_EQ(Stored("Varkun/Scores").size(), 1u);
}

// The account service refuses the deletion (here the kept password no longer
// matches): nothing is removed, the player stays signed in to the old account
// and the settings say the deletion failed.
TEST_F(MenuSession, ARefusedDeletionRemovesNothingAndSaysSo) {
    // This session creates the account and saves its password; its name and record are kept to
    // compare with after the refusal.
    const std::string name = NameIn(Run("state\n"));
    const nlohmann::json record = Stored("Varkun/Scores");
    ASSERT_EQ(record.size(), 1u);
    platform::DataFolder::SetRoot(folder);
    // Must succeed, or the right password would still be in place and the deletion would go
    // through.
    ASSERT_TRUE(platform::FileCredentialStore(folder / platform::kCredentialFileName).Store("not-the-password"));
    const std::string out = Run(
        "press welcomeClose\n"
        "press settings\n"
        "press deleteAccount\n"
        "press deleteConfirm\n"
        "wait 4\n"
        "wait 4\n"
        "show\n"
        "state\n");
    EXPECT_THAT(Answer(out, "show"),
                HasSubstr("  [DeleteFailed]\n    The account could not be deleted,\n    your account and progress are kept.\n"
                          "    Please try again later...\n"));
    // The progress panel has to give way to the failure message, not stay behind it.
    EXPECT_THAT(Answer(out, "show"), Not(HasSubstr("[Deleting]")));
    EXPECT_EQ(Answer(out, "wait 4", 0), "");  // no scene change: the game did not start over
    EXPECT_THAT(Answer(out, "state"), HasSubstr("name: " + name + "\nsigned in: yes\n"));
    // Compares the complete record, so a partly removed or changed score would be noticed too.
    EXPECT_EQ(Stored("Varkun/Scores"), record);
    EXPECT_FALSE(std::filesystem::exists(cloud::AccountChangeFile()));
}

// After a rename the account's e-mail follows the new login name, so the
// deletion's re-authentication passes and the old account is really gone.
TEST_F(MenuSession, DeletingAfterARenameDeletesTheAccount) {
    // Creates the account whose login name and password are read next. They have to be read before
    // the second session, which ends with a different account signed in.
    Run("state\n");
    platform::DataFolder::SetRoot(folder);
    const std::string login = profile::ReadProfileFile(profile::FilePath(folder))->savedEmail.value_or("");
    const std::string password =
        platform::FileCredentialStore(folder / platform::kCredentialFileName).Load().value_or("");
    // savedEmail may be missing and then becomes an empty string; without the old login name the
    // check at the end would prove nothing.
    ASSERT_FALSE(login.empty());
    const std::string out = Run(
        "press welcomeClose\n"
        "press profile\n"
        "type newName Ali Veli\n"
        "press rename\n"
        "wait 9\n"
        "press successBack\n"
        "press profileBack\n"
        "press settings\n"
        "press deleteAccount\n"
        "press deleteConfirm\n"
        "wait 4\n"
        "wait 4\n"
        "state\n");
    EXPECT_EQ(Answer(out, "wait 4", 0), "scene: StartingScene\n");
    EXPECT_THAT(Answer(out, "state"), HasSubstr("signed in: yes\n"));
    EXPECT_THAT(Answer(out, "state"), Not(HasSubstr("name: Ali Veli\n")));
    EXPECT_EQ(Stored("Varkun/Scores").size(), 1u);  // the new account's record only
    // The renamed account is gone from the service, under either login name.
    platform::EmbeddedAuthOptions o;
    o.file = cloud::StoreFile();
    o.session = "check";
    o.MinimumCost();
    platform::EmbeddedAuthService auth(o);
    // The new login name is made from "Ali Veli" in lower case with the space turned into x. Both
    // names are tried, since the account must be found neither under its old e-mail nor under its
    // new one.
    for (const std::string& name : {login, std::string("alixveli")}) {
        // A promise can be fulfilled only once, so each sign-in gets its own.
        std::promise<platform::AuthResult> answer;
        auth.SignIn(name + cloud::AccountDomainSuffix(), password + cloud::PasswordSuffix(),
                    [&](const platform::AuthResult& r) { answer.set_value(r); });
        // The password is the one the account really had, so an account left under either name
        // would let this sign-in through instead of refusing it.
        EXPECT_EQ(answer.get_future().get().error, platform::accounts::kWrongCredentials) << name;
    }
}
