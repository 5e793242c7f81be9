#pragma once

#include <cstdint>
#include <string_view>

#include <AL/efx-presets.h>

#include "lua/LuaObject.h"
#include "sound/declarations.h"

struct ALCdevice_struct;

// One reverb: an EFX effect object loaded into an auxiliary effect slot,
// configured from a named preset. Sources send to the slot (setEffect), so a
// new preset is heard at once on every source attached to it. Sources do not
// keep the effect alive.
//
// Threads: created and used on the draw thread.
class SoundEffect : public LuaObject
{
public:
    explicit SoundEffect(ALCdevice_struct* device);
    ~SoundEffect() override;

    // Applies the preset of that exact name; an unknown name is logged and
    // changes nothing.
    void setPreset(std::string_view presetName);
    void applyPreset(const EFXEAXREVERBPROPERTIES& preset);

    uint32_t getEffectId() const { return m_effectId; }
    uint32_t getSlotId() const { return m_slotId; }

private:
    ALCdevice_struct* m_device = nullptr;
    uint32_t m_slotId = 0;
    uint32_t m_effectId = 0;
};
