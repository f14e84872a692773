/*
 * Tracks live hooks in one list per hook type, oldest first. Enabling appends, disabling removes,
 * and Instance searches from the newest end; Object builds on Instance and is null whenever that
 * is.
 */
#include "platform/framework/hooks.h"

#include <algorithm>
#include <vector>

#include "platform/engine/world.h"

namespace platform {
namespace {

// Live hooks of one kind, in the order they became live.
template <class Hook>
std::vector<Ref<Hook>>& LiveHooks() {
    // Each hook type instantiates its own static, so players and cameras never mix.
    static std::vector<Ref<Hook>> hooks;
    return hooks;
}

template <class Hook>
void AddHook(Hook& hook) {
    auto& hooks = LiveHooks<Hook>();
    // Removing an earlier entry first prevents duplicates and moves a re-enabled hook to the
    // newest place.
    std::erase_if(hooks, [&](const Ref<Hook>& r) { return !r || r.Get() == &hook; });
    hooks.push_back(Ref<Hook>(&hook));
}

template <class Hook>
void RemoveHook(Hook& hook) {
    std::erase_if(LiveHooks<Hook>(), [&](const Ref<Hook>& r) { return !r || r.Get() == &hook; });
}

template <class Hook>
Hook* CurrentHook() {
    World* world = World::CurrentOrNull();
    if (!world) return nullptr;
    auto& hooks = LiveHooks<Hook>();
    // The list spans worlds, so hooks of others are passed over. With A enabled before B, B is
    // returned, and A again once B is disabled.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        Hook* hook = it->Get();
        if (hook && hook->IsActiveAndEnabled() && &hook->GetWorld() == world) return hook;
    }
    return nullptr;
}

}  // namespace

PlayerHook* PlayerHook::Instance() { return CurrentHook<PlayerHook>(); }
SceneObject* PlayerHook::Object() {
    PlayerHook* hook = Instance();
    return hook ? &hook->Owner() : nullptr;
}
void PlayerHook::OnEnable() { AddHook(*this); }
void PlayerHook::OnDisable() { RemoveHook(*this); }

CameraHook* CameraHook::Instance() { return CurrentHook<CameraHook>(); }
SceneObject* CameraHook::Object() {
    CameraHook* hook = Instance();
    return hook ? &hook->Owner() : nullptr;
}
void CameraHook::OnEnable() { AddHook(*this); }
void CameraHook::OnDisable() { RemoveHook(*this); }

}  // namespace platform
