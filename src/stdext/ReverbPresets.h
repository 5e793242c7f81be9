#pragma once

#include <AL/efx-presets.h>

#include <array>
#include <string_view>

namespace stdext {

// The reverb presets that sound effects select by name; the values are those
// of OpenAL's published preset table, negative zeros included.
struct ReverbPreset
{
    std::string_view name;
    EFXEAXREVERBPROPERTIES properties;
};

inline constexpr size_t ReverbPresetCount = 95;

// All presets in table order.
const std::array<ReverbPreset, ReverbPresetCount>& reverbPresets();

// The preset of that exact (case-sensitive) name, or null. The lookup table is
// built during static start-up and never changed, so any thread may call this.
const EFXEAXREVERBPROPERTIES* findReverbPreset(std::string_view name);

} // namespace stdext
