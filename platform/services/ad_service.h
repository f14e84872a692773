// The advertising service: rewarded videos.
//
// Contract: Initialize starts the service; from then on every callback of the
// service (initialisation done, video finished) runs on the main thread, posted
// to the main-thread queue. IsRewardedVideoReady says whether a video can be
// shown now; ShowRewardedVideo shows one and answers once with whether the
// player earned the reward (false at once when none is ready).
#pragma once

#include <functional>

namespace platform {

class AdService {
public:
    virtual ~AdService() = default;
    virtual void Initialize(std::function<void()> initialized = {}) = 0;
    virtual bool IsRewardedVideoReady() const = 0;
    virtual void ShowRewardedVideo(std::function<void(bool rewarded)> done) = 0;
};

}  // namespace platform
