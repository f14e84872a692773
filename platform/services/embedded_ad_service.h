// An advertising service without adverts, for tests and the headless program.
// Its behaviour is a setting: AlwaysReady (every video is ready and rewards),
// NeverReady (no video is ever ready), Fails (a video is ready but showing it
// ends without a reward). Nothing is ready before Initialize.
#pragma once

#include <atomic>
#include <functional>

#include "platform/engine/dispatch.h"
#include "platform/services/ad_service.h"

namespace platform {

enum class AdBehaviour { AlwaysReady = 0, NeverReady = 1, Fails = 2 };

class EmbeddedAdService final : public AdService {
public:
    explicit EmbeddedAdService(AdBehaviour behaviour = AdBehaviour::AlwaysReady,
                               MainThreadQueue& queue = MainThreadQueue::Main())
        : behaviour(behaviour), queue(queue) {}

    void SetBehaviour(AdBehaviour b) { behaviour = b; }
    AdBehaviour Behaviour() const { return behaviour; }
    int VideosShown() const { return shown; }  // shows started, rewarded or not

    void Initialize(std::function<void()> initialized = {}) override;
    bool IsRewardedVideoReady() const override;
    void ShowRewardedVideo(std::function<void(bool rewarded)> done) override;

private:
    std::atomic<AdBehaviour> behaviour;
    MainThreadQueue& queue;
    std::atomic<bool> initialized{false};
    std::atomic<int> shown{0};
};

}  // namespace platform
