/*
 * Answers each request by posting its callback to the queue instead of calling it on the spot; the
 * behaviour setting decides the outcome.
 */
#include "platform/services/embedded_ad_service.h"

namespace platform {

void EmbeddedAdService::Initialize(std::function<void()> done) {
    initialized = true;
    if (done) queue.Post(std::move(done));
}

bool EmbeddedAdService::IsRewardedVideoReady() const {
    return initialized && behaviour != AdBehaviour::NeverReady;
}

void EmbeddedAdService::ShowRewardedVideo(std::function<void(bool rewarded)> done) {
    const bool ready = IsRewardedVideoReady();
    // Fails counts a show here and still answers false.
    if (ready) ++shown;
    const bool rewarded = ready && behaviour == AdBehaviour::AlwaysReady;
    if (done) queue.Post([done = std::move(done), rewarded]() { done(rewarded); });
}

}  // namespace platform
