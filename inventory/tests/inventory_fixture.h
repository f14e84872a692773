// A small world for the inventory's tests: a player, a catalogue provided to
// the database loader, a private save folder and recorded item actions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "inventory/bindings.h"
#include "inventory/inventory_manager.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/framework/action_list.h"
#include "platform/framework/database.h"
#include "platform/framework/hooks.h"
#include "platform/framework/save_system.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"

namespace inventory_test {

using namespace Korvane::Inventory;

// What recorded actions wrote, in order.
inline std::vector<std::string>& Journal() {
    // One list is shared by every file that includes this header, and it lasts for the whole
    // process, so the fixture's constructor clears it.
    static std::vector<std::string> lines;
    return lines;
}

// Writes its label (and, when asked, a probe's answer) to the journal; with
// `frames` > 0 it takes that many frames before it does.
struct Record : platform::ActionBase<Record> {
    std::string label;
    int frames = 0;
    std::function<std::string()> probe;
    // Returning false means nothing is done yet and Execute must do the work. With frames at 0 the
    // label is written within the call itself.
    bool InstantExecute(platform::SceneObject*) override {
        if (frames > 0) return false;
        Write();
        return true;
    }
    platform::Routine Execute(platform::Ref<platform::SceneObject>) override {
        // With frames = 2 it suspends twice and writes on the second resumption.
        for (int i = 0; i < frames; ++i) co_await platform::NextFrame{};
        Write();
    }
    // The probe is asked at the moment of writing, so its answer shows the state at that point in
    // the order of actions.
    void Write() const { Journal().push_back(probe ? label + " " + probe() : label); }
};

// Everything is captured by value, so the template can be built later and more than once. Whatever
// the probe itself refers to must still outlive the last write.
inline platform::Template Recorded(std::string label, int frames = 0, std::function<std::string()> probe = {}) {
    return platform::Template{label, [label, frames, probe](platform::SceneObject& o) {
                                  auto& r = o.AddComponent<platform::ActionList>().Add<Record>();
                                  r.label = label;
                                  r.frames = frames;
                                  r.probe = probe;
                              }};
}

// The types argument is a bit mask, not a slot number; the default 1 means slot 0.
inline std::shared_ptr<Item> MakeItem(int uuid, const std::string& name, int types = 1, int maxStack = 99,
                                      float weight = 0.0f, int price = 0) {
    auto item = std::make_shared<Item>();
    item->uuid = uuid;
    item->itemName = {name, name};
    item->itemTypes = types;
    item->maxStack = maxStack;
    item->weight = weight;
    item->price = price;
    return item;
}

// Tests fill db first and then call Start, which hands it to the loader. Until then world and
// player are null, so Frames must not be called.
struct InventoryTest : ::testing::Test {
    DatabaseInventory db;
    std::filesystem::path folder;
    std::unique_ptr<platform::World> world;
    platform::SceneObject* player = nullptr;

    InventoryTest() {
        RegisterInventoryTypes();
        // Named after the test, so tests running side by side don't share saves. Removing it first
        // clears what an interrupted run left behind.
        folder = std::filesystem::temp_directory_path() /
                 (std::string("varkun-inventory-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        platform::SaveSystem::Instance().Reset();
        platform::SaveSystem::Instance().SetFolder(folder);
        platform::GlobalVariables::Clear();
        platform::TimeLayers::Reset();
        // The fixed seed makes random draws the same on each run.
        platform::Random::InitState(7);
        Journal().clear();
    }
    ~InventoryTest() override {
        // The world goes first, so its objects are gone before the save system and the catalogue
        // are reset.
        world.reset();
        platform::TimeLayers::Reset();
        platform::SaveSystem::Instance().Reset();
        platform::DatabaseLoader::ForgetAll();
        std::filesystem::remove_all(folder);
    }

    Item& Add(std::shared_ptr<Item> item) {
        db.inventoryCatalogue.items.push_back(item);
        // The reference stays valid as the catalogue grows, because the vector moves the pointers
        // and not the item.
        return *item;
    }
    std::shared_ptr<const Item> Held(int uuid) const { return db.FindItem(uuid); }

    // Installs the catalogue and starts the world with a player.
    InventoryManager& Start() {
        // The catalogue has to be provided before the world and the manager that reads it exist.
        platform::DatabaseLoader::Provide(db);
        world = std::make_unique<platform::World>();
        player = &world->CreateObject("Player");
        player->AddComponent<platform::PlayerHook>();
        return InventoryManager::Instance();
    }
    InventoryManager& Store() { return InventoryManager::Instance(); }
    // A step of 1/64 second is exact in binary, so summed frame times gather no rounding error.
    void Frames(int n) { world->StepFrames(n, 1.0 / 64.0); }
};

}  // namespace inventory_test
