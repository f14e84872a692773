// A deed sent while the notice flow's steps fail, time out or answer late:
// the slot write, the news rewrite (whole or either half), the slot clearing,
// the listener, the account service and the news read at start-up. The game
// runs on, the cloud's news list is all old or all new (never deeds paired
// with the wrong players), and a healthy deed afterwards shows and is filed.
#include <gtest/gtest.h>

#include <array>

#include "fault_run.h"
#include "platform/engine/log.h"
#include "platform/presentation/ui.h"
#include "social/notices.h"

using hardening::Fault;
using hardening::FaultFixture;
using hardening::HardenedRun;
using nlohmann::json;

namespace {

const json kOldIndex = {{"0", 3}, {"1", 20}, {"2", 22}, {"3", 1}, {"4", 16}};
const json kOldNames = {{"0", "A"}, {"1", "B"}, {"2", "C"}, {"3", "D"}, {"4", "E"}};

// The list after `deeds` (newest first) were put in front of the old one.
json News(const std::vector<std::pair<int, std::string>>& deeds) {
    std::vector<std::pair<int, std::string>> lines = deeds;
    for (int k = 0; lines.size() < 5; ++k)
        lines.emplace_back(kOldIndex[std::to_string(k)].get<int>(), kOldNames[std::to_string(k)].get<std::string>());
    json index = json::object(), names = json::object();
    for (size_t k = 0; k < 5; ++k) {
        index[std::to_string(k)] = lines[k].first;
        names[std::to_string(k)] = lines[k].second;
    }
    return {{"Names", names}, {"index", index}};
}

json LocalNews(const DBManager& db) {
    json index = json::object(), names = json::object();
    for (size_t k = 0; k < 5; ++k) {
        index[std::to_string(k)] = db.noticeNumbers[k];
        names[std::to_string(k)] = db.noticeNames[k];
    }
    return {{"Names", names}, {"index", index}};
}

// The banner panels of the menu, kept across loads.
class Banners {
public:
    explicit Banners(HardenedRun& run) {
        platform::World& w = *run.world;
        platform::SceneObject& holder = w.CreateObject("banners");
        w.KeepAcrossLoads(holder);
        handler = &holder.AddComponent<NoticeHandler>();
        for (auto field : kPanels) {
            platform::SceneObject& o = w.CreateObject("panel", &holder);
            o.SetActive(false);
            handler->*field = &o;
        }
        for (auto field : {&NoticeHandler::textF, &NoticeHandler::textQ, &NoticeHandler::textC, &NoticeHandler::textV})
            handler->*field = &w.CreateObject("text", &holder).AddComponent<platform::Text>();
    }
    bool Showing() const {
        for (size_t i = 0; i < 4; ++i)  // the four banners; the opponent markers follow
            if ((handler->*kPanels[i])->ActiveSelf()) return true;
        return false;
    }
    NoticeHandler* handler = nullptr;

private:
    static constexpr std::array<platform::Ref<platform::SceneObject> NoticeHandler::*, 8> kPanels = {
        &NoticeHandler::kale, &NoticeHandler::quest, &NoticeHandler::captive, &NoticeHandler::viking,
        &NoticeHandler::v1,   &NoticeHandler::v2,    &NoticeHandler::v3,      &NoticeHandler::v4};
};

enum class Step { Slot, News, NewsNames, NewsTypes, Clear, Listener, Accounts };

struct Case {
    const char* name;
    Step step;
    Fault fault;
    double releaseAt;  // seconds after sending at which held calls answer (the slot clears at 5.25 s)
    bool banner;       // the sender's own banner shows
    bool newsNew;      // the cloud's list takes the deed
    int slotAfter;     // the slot's type once all has settled
    bool errorLogged;  // the listener's error in the error log
};

void Inject(HardenedRun& run, Step step, Fault fault) {
    switch (step) {
        case Step::Slot:
        case Step::Clear: return run.tree->FaultWrites(fault, "Varkun/Notice");
        case Step::News: return run.tree->FaultWrites(fault, "Varkun/News");
        case Step::NewsNames: return run.tree->FaultWrites(fault, "Varkun/News/Names");
        case Step::NewsTypes: return run.tree->FaultWrites(fault, "Varkun/News/index");
        case Step::Listener: return run.tree->FaultListeners(fault);
        case Step::Accounts: return run.auth->FaultCalls(fault);
    }
}

// A returning player in the main menu with the old news list and the notice listener open.
const std::filesystem::path& WithReturningPlayer(const std::filesystem::path& folder) {
    hardening::ReturningPlayer(folder);
    return folder;
}

struct Menu {
    explicit Menu(const std::filesystem::path& folder) : run(WithReturningPlayer(folder)) {
        run.Write("Varkun/News", {{"index", kOldIndex}, {"Names", kOldNames}});
        run.Write("Varkun/Notice", {{"Name", "Zav"}, {"Type", 0}});
        EXPECT_TRUE(run.StartToMenu());
        banners = std::make_unique<Banners>(run);
        run.Gateway()->OpenListenNotices();
        run.Frames(2);
    }
    // Game seconds; notes whether a banner showed meanwhile.
    void Seconds(double s) {
        for (int i = 0; i < static_cast<int>(s * 64); ++i) {
            run.Frames(1);
            sawBanner = sawBanner || banners->Showing();
        }
    }
    void Send(int type) { run.Gateway()->AddNotice(type, run.Manager()->username); }
    void ReleaseAll() {
        run.tree->Release();
        run.auth->Release();
    }

    HardenedRun run;
    std::unique_ptr<Banners> banners;
    bool sawBanner = false;
};

}  // namespace

TEST_F(FaultFixture, NoticeWithEachStepFaulted) {
    const Case cases[] = {
        // The slot: nobody sees the deed (a late write shows it late); the sender's list still takes it.
        {"slot write fails", Step::Slot, Fault::Fail, 0, false, true, 0, false},
        {"slot write times out", Step::Slot, Fault::TimeOut, 2, false, true, 0, false},
        {"slot write late", Step::Slot, Fault::Late, 2, true, true, 0, false},
        // The news: all old or all new, whichever half is refused.
        {"news rewrite fails", Step::News, Fault::Fail, 0, true, false, 0, false},
        {"news rewrite times out", Step::News, Fault::TimeOut, 2, true, false, 0, false},
        {"news rewrite late", Step::News, Fault::Late, 2, true, true, 0, false},
        {"names half refused", Step::NewsNames, Fault::Fail, 0, true, false, 0, false},
        {"types half refused", Step::NewsTypes, Fault::Fail, 0, true, false, 0, false},
        // The clearing write: a lost one leaves the deed in the slot.
        {"slot clear fails", Step::Clear, Fault::Fail, 0, true, true, social::kNoticeCaptives, false},
        {"slot clear times out", Step::Clear, Fault::TimeOut, 7, true, true, social::kNoticeCaptives, false},
        {"slot clear late", Step::Clear, Fault::Late, 7, true, true, 0, false},
        // The listener: an error is logged and nothing else happens; a late event shows late.
        {"listener fails", Step::Listener, Fault::Fail, 0, false, true, social::kNoticeCaptives, true},
        {"listener silent", Step::Listener, Fault::TimeOut, 0, false, true, social::kNoticeCaptives, false},
        {"listener late", Step::Listener, Fault::Late, 2, true, true, 0, false},
        // The flow does not need the account service.
        {"account service fails", Step::Accounts, Fault::Fail, 0, true, true, 0, false},
        {"account service times out", Step::Accounts, Fault::TimeOut, 2, true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        Menu m(folder);
        DBManager& db = *m.run.Gateway();
        ASSERT_EQ(LocalNews(db), News({}));
        const std::string me = m.run.Manager()->username;

        platform::LogCapture log;
        if (c.step != Step::Clear) Inject(m.run, c.step, c.fault);
        m.Send(social::kNoticeCaptives);
        m.Seconds(1);
        if (c.step == Step::Clear) Inject(m.run, c.step, c.fault);  // the deed is in the slot: fault its clearing
        if (c.releaseAt > 0) {
            m.Seconds(c.releaseAt - 1);
            m.ReleaseAll();
        }
        m.Seconds(c.releaseAt > 0 ? 9 - c.releaseAt : 8);
        EXPECT_EQ(m.sawBanner, c.banner);
        EXPECT_FALSE(m.banners->Showing());
        EXPECT_FALSE(db.noticeOn);
        EXPECT_TRUE(m.run.InMainMenu());
        EXPECT_EQ(log.Count("faulted"), 0u);  // no read failed; lost writes go silently
        EXPECT_EQ(log.Contains(platform::LogLevel::Error, "injected listener fault"), c.errorLogged);
        m.run.tree->Heal();
        m.run.auth->FaultCalls(Fault::None);
        m.ReleaseAll();
        m.Seconds(1);

        const json afterOne = News({{social::kNoticeCaptives, me}});
        EXPECT_EQ(LocalNews(db), afterOne);  // the sender's own copy took the deed once
        EXPECT_EQ(m.run.Read("Varkun/News"), c.newsNew ? afterOne : News({}));
        EXPECT_EQ(m.run.Read("Varkun/Notice/Type"), c.slotAfter);

        // Healthy again: the next deed shows, is cleared, and the list is whole and new.
        m.sawBanner = false;
        m.Send(social::kNoticeFirstDuel);
        m.Seconds(7);
        EXPECT_TRUE(m.sawBanner);
        EXPECT_TRUE(m.banners->handler->v1->ActiveSelf());
        const json afterTwo = News({{social::kNoticeFirstDuel, me}, {social::kNoticeCaptives, me}});
        EXPECT_EQ(LocalNews(db), afterTwo);
        EXPECT_EQ(m.run.Read("Varkun/News"), afterTwo);
        EXPECT_EQ(m.run.Read("Varkun/Notice/Type"), 0);
    }
}

// When the start-up read of the news failed, a deed sent later must not
// rewrite the cloud's list from the empty copy (the other players' lines
// would go): the list is read first, and left alone while it cannot be.
TEST_F(FaultFixture, DeedAfterAFailedNewsRead) {
    for (bool healed : {true, false}) {
        SCOPED_TRACE(healed ? "read works again" : "read still failing");
        std::filesystem::remove_all(folder);
        hardening::ReturningPlayer(folder);
        HardenedRun run(folder);
        run.Write("Varkun/News", {{"index", kOldIndex}, {"Names", kOldNames}});
        platform::LogCapture log;
        run.tree->FaultReads(Fault::Fail, "Varkun/News");
        ASSERT_TRUE(run.StartToMenu());
        EXPECT_EQ(log.Count("faulted"), 2u);  // both halves
        DBManager& db = *run.Gateway();
        EXPECT_EQ(db.noticeNumbers[0], 0);
        if (healed) run.tree->Heal();
        const std::string me = run.Manager()->username;
        db.AddNotice(social::kNoticeCaptives, me);
        run.Frames(8);
        EXPECT_EQ(log.Count("faulted"), healed ? 2u : 3u);
        EXPECT_EQ(run.Read("Varkun/News"), healed ? News({{social::kNoticeCaptives, me}}) : News({}));
        EXPECT_EQ(db.noticeNumbers[0], social::kNoticeCaptives);  // this client's copy shows the deed either way
        EXPECT_EQ(db.noticeNames[0], me);
        EXPECT_TRUE(run.InMainMenu());
    }
}
