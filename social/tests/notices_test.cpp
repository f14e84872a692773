// Banner and news texts, the news icons, and notices between two clients of
// one cloud store.
#include "social_fixture.h"

#include "social/notices.h"

#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A notice handler with its four panels, texts and markers, in `c`'s world.
NoticeHandler& Banners(Client& c) {
    NoticeHandler& h = c.Kept("notices").AddComponent<NoticeHandler>();
    h.kale = &c.Panel("kale");
    h.quest = &c.Panel("quest");
    h.captive = &c.Panel("captive");
    h.viking = &c.Panel("viking");
    h.textF = &c.Label("textF");
    h.textQ = &c.Label("textQ");
    h.textC = &c.Label("textC");
    h.textV = &c.Label("textV");
    h.v1 = &c.Panel("v1");
    h.v2 = &c.Panel("v2");
    h.v3 = &c.Panel("v3");
    h.v4 = &c.Panel("v4");
    return h;
}

}  // namespace

TEST(NoticeTexts, BannerAndNewsTemplates) {
    struct Case {
        int type;
        bool turkish;
        const char* banner;  // tail after the name
        const char* news;
    };
    const Case cases[] = {
        {3, false, "</color> has just conquered the <color=orange>Karacahisar</color> Castle!",
         "</color> has just conquered the <color=orange>Karacahisar</color> Castle!"},
        {16, true, "</color> az önce <color=orange>Bursa</color> Kalesini fethetti!",
         "</color> az önce <color=orange>Bursa</color> Kalesini fethetti!"},
        {20, false, "</color> has just suppressed the rebellion on  Kulacahisar Castle!",
         "</color> has just suppressed the rebellion on Kulacahisar Castle!"},
        {20, true, "</color> az önce Kulacahisar Kalesindeki isyanı bastırdı!",
         "</color> az önce Kulacahisar Kalesindeki isyanı bastırdı!"},
        {21, false, "</color> has just saved captive alps from Bursa Castle!",
         "</color> has just saved captive alps from Bursa Castle!"},
        {23, true, "</color> az önce birebir mücadelede <color=red>Saga'yı</color> mağlup etti.",
         "</color> az önce birebir mücadelede <color=red>Saga'yı</color> yendi!"},
        {24, true, "</color> az önce birebir mücadelede <color=red>Frig'i</color> mağlup etti.",
         "</color> az önce birebir mücadelede <color=red>Frig'i</color> yendi!"},
        {25, false, "</color> has just beaten<color=red> Olof </color> on a 1v1 duel!",
         "</color> has just beaten<color=red> Olof </color> on a 1v1 duel!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(social::BannerText(c.type, "Ali", c.turkish), std::string("<color=lime>Ali") + c.banner) << c.type;
        EXPECT_EQ(social::NewsText(c.type, "Ali", c.turkish), std::string("<color=lime>Ali") + c.news) << c.type;
    }
    for (int type : {0, 17, 19, 26, -3}) {
        EXPECT_EQ(social::BannerText(type, "Ali", false), "") << type;
        EXPECT_EQ(social::NewsText(type, "Ali", true), "") << type;
    }
}

TEST_F(SocialTest, NewsLinesShowTheirIcons) {
    Client& c = Start("Ali");
    c.db->noticeNumbers = {25, 20, 3, 21, 0};
    c.db->noticeNames = {"A", "B", "C", "D", ""};
    NewsHandler& news = c.Screen<NewsHandler>("news");
    auto icons = [&](auto& set, const char* name) {
        for (auto& icon : set) icon = &c.Panel(name, true);
    };
    icons(news.kaleicons, "kale");
    icons(news.isyanicons, "isyan");
    icons(news.esiricons, "esir");
    icons(news.vikingicons, "viking");
    for (auto& t : news.noticeTexts) t = &c.Label("line");
    news.Owner().SetActive(true);
    auto shown = [](const auto& set) {
        std::vector<size_t> out;
        for (size_t i = 0; i < set.size(); ++i)
            if (set[i]->ActiveSelf()) out.push_back(i);
        return out;
    };
    EXPECT_EQ(shown(news.vikingicons), std::vector<size_t>{3});
    EXPECT_EQ(shown(news.isyanicons), std::vector<size_t>{1});
    EXPECT_EQ(shown(news.kaleicons), std::vector<size_t>{2});
    EXPECT_EQ(shown(news.esiricons), std::vector<size_t>{3});
    EXPECT_EQ(news.noticeTexts[2]->text, social::NewsText(3, "C", false));
    EXPECT_EQ(news.noticeTexts[4]->text, "");  // a line never filled: empty, no icon

    c.db->noticeNumbers[4] = 22;  // shown again: the last line's duel icon is 4 * 4 + 0
    news.Owner().SetActive(false);
    news.Owner().SetActive(true);
    EXPECT_EQ(shown(news.vikingicons), (std::vector<size_t>{3, 16}));
}

TEST_F(SocialTest, TwoClientsOneCloud) {
    Client& a = Start("Ali");
    Client& b = Start("Veli");
    NoticeHandler& bannerA = Banners(a);
    NoticeHandler& bannerB = Banners(b);
    auto both = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            a.Step();
            b.Step();
        }
    };
    for (Client* c : {&a, &b}) {
        c->Use();
        c->db->noticeNumbers = {21, 0, 0, 0, 0};
        c->db->noticeNames = {"Old", "", "", "", ""};
        c->db->OpenListenNotices();
    }
    both(4);  // the listeners' first call: the empty slot, ignored
    EXPECT_FALSE(bannerA.kale->ActiveSelf());

    a.Use();
    a.db->AddNotice(3, "Ali");  // Ali conquered Karacahisar (level 15)
    ASSERT_TRUE(b.StepUntil([&] {
        a.Step();
        return bannerB.kale->ActiveSelf() && bannerA.kale->ActiveSelf();
    }));
    const double shownAt = b.world->GameTime();
    const std::string text = "<color=lime>Ali</color> has just conquered the <color=orange>Karacahisar</color> Castle!";
    EXPECT_EQ(bannerA.textF->text, text);
    EXPECT_EQ(bannerB.textF->text, text);
    // The receiver prepends the deed; the sender rotated once, when it sent.
    for (Client* c : {&a, &b}) {
        EXPECT_EQ(c->db->noticeNames[0], "Ali");
        EXPECT_EQ(c->db->noticeNumbers[0], 3);
        EXPECT_EQ(c->db->noticeNames[1], "Old");
        EXPECT_EQ(c->db->noticeNumbers[1], 21);
    }
    EXPECT_EQ(a.Read("Varkun/News/Names/0"), "Ali");

    both(2 * 64);  // 2 s later Veli rescues the captives: both still show the first banner
    b.Use();
    b.db->AddNotice(21, "Veli");
    both(32);
    EXPECT_FALSE(bannerA.captive->ActiveSelf());
    EXPECT_FALSE(bannerB.captive->ActiveSelf());
    EXPECT_EQ(a.db->noticeNames[0], "Ali");  // lost for Ali's client
    EXPECT_EQ(b.db->noticeNames[0], "Veli"); // the sender's own copy

    // 5.25 s after the banner appeared: hidden, and the slot cleared.
    while (b.world->GameTime() < shownAt + 5.25 + 4 * Client::kFrame) both(1);
    EXPECT_FALSE(bannerA.kale->ActiveSelf());
    EXPECT_FALSE(bannerB.kale->ActiveSelf());
    EXPECT_FALSE(a.db->noticeOn);
    EXPECT_FALSE(b.db->noticeOn);
    EXPECT_EQ(a.Read("Varkun/Notice"), (nlohmann::json{{"Name", "Zav"}, {"Type", 0}}));
}

TEST_F(SocialTest, ANoticeTypeOutsideTheTableChangesNoNews) {
    Client& a = Start("Ali");
    Client& b = Start("Veli");
    NoticeHandler& bannerB = Banners(b);
    for (Client* c : {&a, &b}) {
        c->Use();
        c->db->noticeNumbers = {21, 3, 0, 0, 0};
        c->db->noticeNames = {"Old", "Older", "", "", ""};
        c->db->OpenListenNotices();
        c->Step();
    }
    a.Use();
    platform::LogCapture log;
    a.db->AddNotice(30, "Ali");  // a scene script's type outside the table
    EXPECT_TRUE(log.ContainsSubstring("AddNotice: type 30"));
    // Another client's write of such a type straight into the slot.
    b.Write("Varkun/Notice", {{"Name", "Eve"}, {"Type", 17}});
    for (int i = 0; i < 32; ++i) {
        a.Step();
        b.Step();
    }
    for (Client* c : {&a, &b}) {
        EXPECT_EQ(c->db->noticeNames, (std::array<std::string, 5>{"Old", "Older", "", "", ""}));
        EXPECT_EQ(c->db->noticeNumbers, (std::array<int, 5>{21, 3, 0, 0, 0}));
    }
    EXPECT_FALSE(bannerB.kale->ActiveSelf());
    EXPECT_TRUE(a.Read("Varkun/News").is_null());  // nothing rewritten
}

// A client that starts while another player's deed is still in the slot has
// read that deed with the news: its banner shows, its news line only once.
TEST_F(SocialTest, ADeedReadWithTheNewsIsNotAddedAgain) {
    Client& veli = Start("Veli");
    Client& ali = Start("Ali");
    NoticeHandler& banner = Banners(ali);
    veli.Use();
    veli.db->noticeNumbers = {21, 0, 0, 0, 0};
    veli.db->noticeNames = {"Old", "", "", "", ""};
    veli.db->AddNotice(3, "Veli");
    for (int i = 0; i < 4; ++i) veli.Step();
    ali.Use();
    ali.db->noticeNumbers = {3, 21, 0, 0, 0};  // as read at start-up
    ali.db->noticeNames = {"Veli", "Old", "", "", ""};
    ali.db->OpenListenNotices();
    ASSERT_TRUE(ali.StepUntil([&] { return banner.kale->ActiveSelf(); }));
    EXPECT_EQ(ali.db->noticeNames, (std::array<std::string, 5>{"Veli", "Old", "", "", ""}));
    EXPECT_EQ(ali.db->noticeNumbers[1], 21);
}

TEST_F(SocialTest, OwnDuelBannerMarksOneOpponent) {
    Client& c = Start("Ali");
    NoticeHandler& banner = Banners(c);
    c.db->OpenListenNotices();
    banner.v1->SetActive(true);  // left on by an earlier duel banner
    c.lm->language = 1;
    c.db->AddNotice(23, "Ali");
    ASSERT_TRUE(c.StepUntil([&] { return banner.viking->ActiveSelf(); }));
    EXPECT_EQ(banner.textV->text, "<color=lime>Ali</color> az önce birebir mücadelede <color=red>Saga'yı</color> mağlup etti.");
    EXPECT_FALSE(banner.v1->ActiveSelf());
    EXPECT_TRUE(banner.v2->ActiveSelf());
    EXPECT_EQ(c.db->noticeNames[0], "Ali");
    EXPECT_EQ(c.db->noticeNames[1], "");  // its own deed is not prepended twice
}

// The sender of the two-process test: runs only when the receiver starts this
// program as a second process with the store to write to.
TEST_F(SocialTest, NoticeSenderProcess) {
    const char* store = std::getenv("VARKUN_NOTICE_SENDER_FOLDER");
    if (!store) GTEST_SKIP() << "runs as the second process of TwoProcessesOneStore";
    platform::DataFolder::SetRoot(store);
    Client& sender = Start("Veli");
    sender.db->AddNotice(21, "Veli");
    sender.StepUntil([&] { return sender.Read("Varkun/Notice/Type") == 21; });
}

TEST_F(SocialTest, TwoProcessesOneStore) {
    Client& receiver = Start("Ali");
    NoticeHandler& banner = Banners(receiver);
    receiver.db->OpenListenNotices();
    for (int i = 0; i < 4; ++i) receiver.Step();
    ASSERT_FALSE(banner.captive->ActiveSelf());

    // Another process of this program sends a deed to the same store file.
    // Everything the child needs is prepared before fork: after it, only exec.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back("VARKUN_NOTICE_SENDER_FOLDER=" + folder.string());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SocialTest.NoticeSenderProcess";
    char name[] = "notice-sender";
    char* argv[] = {name, filter.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execve("/proc/self/exe", argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // Within a few frames this process's listener sees the deed and shows it.
    ASSERT_TRUE(receiver.StepUntil([&] { return banner.captive->ActiveSelf(); }, 64));
    EXPECT_EQ(banner.textC->text, "<color=lime>Veli</color> has just saved captive alps from Bursa Castle!");
    EXPECT_EQ(receiver.db->noticeNames[0], "Veli");
    EXPECT_EQ(receiver.db->noticeNumbers[0], 21);
}
