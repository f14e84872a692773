// The framework's general settings, shared by every module.
#pragma once

#include <string>

#include "platform/engine/world.h"

namespace platform {

struct GeneralSettings {
    std::string soundMixerGroup = "SFX";  // the mixer group 3D sounds play through
    Template floatingMessageTemplate;     // a floating text shown over an object (empty: none)

    static GeneralSettings& Get();  // the run's settings, editable
};

}  // namespace platform
