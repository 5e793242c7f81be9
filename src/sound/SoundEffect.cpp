/*
 * Creates an OpenAL EFX effect and an auxiliary slot, and configures the effect from a named
 * reverb preset. The constructor looks up the extension's functions into s_efx, which all effects
 * share, and generates both objects or neither. setPreset finds the preset and applyPreset writes
 * its values, then loads the effect into the slot. When construction gives up early both ids stay
 * 0, and the later calls leave the object alone.
 */
#include "sound/SoundEffect.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

#include <cstdio>

#include "core/Logger.h"
#include "sound/SoundErrors.h"
#include "stdext/ReverbPresets.h"
#include "stdext/format.h"

namespace {

// The EFX entry points the effect uses, looked up from the implementation.
struct EfxEntryPoints
{
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genAuxiliaryEffectSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteAuxiliaryEffectSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI auxiliaryEffectSloti = nullptr;

    // Covers just the functions this code calls; the constructor and applyPreset both refuse to go
    // on if one is absent, so neither calls a null pointer.
    bool complete() const
    {
        return genEffects && deleteEffects && effecti && effectf && effectfv && genAuxiliaryEffectSlots &&
               deleteAuxiliaryEffectSlots && auxiliaryEffectSloti;
    }
};

// Process-wide; written by each construction on the draw thread.
EfxEntryPoints s_efx;

// A failed lookup is logged and still stored as null, which is how complete() notices it. F is
// deduced from the target, so the address is cast to that function's own type.
template<typename F>
void lookUp(const char* name, F& target)
{
    void* address = alGetProcAddress(name);
    if (!address)
        g_logger.error(stdext::format_string("Failed to Load Proc Address during SoundEffect ctor for preset : %s", name));
    target = reinterpret_cast<F>(address);
}

void lookUpEntryPoints()
{
    // Every entry point of the extension is probed, in its usual order, so a
    // partial implementation is reported in full; the effect keeps the ones it uses.
    void* unused = nullptr;
    // A probe only logs an absent function. Its address is overwritten by the next probe, and its
    // absence does not make complete() fail.
    auto probe = [&unused](const char* name) { lookUp(name, unused); };
    lookUp("alGenEffects", s_efx.genEffects);
    lookUp("alDeleteEffects", s_efx.deleteEffects);
    probe("alIsEffect");
    lookUp("alEffecti", s_efx.effecti);
    probe("alEffectiv");
    lookUp("alEffectf", s_efx.effectf);
    lookUp("alEffectfv", s_efx.effectfv);
    probe("alGetEffecti");
    probe("alGetEffectiv");
    probe("alGetEffectf");
    probe("alGetEffectfv");
    lookUp("alGenAuxiliaryEffectSlots", s_efx.genAuxiliaryEffectSlots);
    lookUp("alDeleteAuxiliaryEffectSlots", s_efx.deleteAuxiliaryEffectSlots);
    probe("alIsAuxiliaryEffectSlot");
    lookUp("alAuxiliaryEffectSloti", s_efx.auxiliaryEffectSloti);
    probe("alAuxiliaryEffectSlotiv");
    probe("alAuxiliaryEffectSlotf");
    probe("alAuxiliaryEffectSlotfv");
    probe("alGetAuxiliaryEffectSloti");
    probe("alGetAuxiliaryEffectSlotiv");
    probe("alGetAuxiliaryEffectSlotf");
    probe("alGetAuxiliaryEffectSlotfv");
}

} // namespace

SoundEffect::SoundEffect(ALCdevice_struct* device) : m_device(device)
{
    // Without a sound device an effect is an inert object.
    if (!m_device)
        return;
    lookUpEntryPoints();

    // Checked on the device, since finding function addresses does not by itself show that this
    // device supports EFX.
    if (!alcIsExtensionPresent(m_device, "ALC_EXT_EFX")) {
        g_logger.error("unable to locate OpenAl EFX extension");
        return;
    }
    // An effect that could not be configured or released is not made.
    if (!s_efx.complete()) {
        g_logger.error("unable to load OpenAl EFX extension");
        return;
    }

    ALuint effect = 0;
    ALuint slot = 0;
    // Clears any earlier error, so that the check below speaks only for the two generation calls.
    alGetError();
    s_efx.genEffects(1, &effect);
    s_efx.genAuxiliaryEffectSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR) {
        g_logger.error("Failed to generate effects or slots");
        // One check covers both calls, so either object may exist by now. Each id started at 0 and
        // is released only if it was filled in.
        if (effect != 0)
            s_efx.deleteEffects(1, &effect);
        if (slot != 0)
            s_efx.deleteAuxiliaryEffectSlots(1, &slot);
        return;
    }
    // Stored only once both exist, so a nonzero effect id implies a usable slot as well.
    m_effectId = effect;
    m_slotId = slot;
}

SoundEffect::~SoundEffect()
{
    // Once the sound device is closed its objects are gone with it.
    if (!alcGetCurrentContext())
        return;
    // The effect can go before the slot, because a slot holds its own copy of the settings loaded
    // into it and does not keep the effect in use.
    if (m_effectId != 0 && s_efx.deleteEffects) {
        const ALuint id = m_effectId;
        // Drops errors left by earlier calls, so the message below concerns this deletion alone.
        // The slot's deletion does the same.
        alGetError();
        s_efx.deleteEffects(1, &id);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error(stdext::format_string("error while deleting sound effect: %s", alErrorText(error)));
    }
    if (m_slotId != 0 && s_efx.deleteAuxiliaryEffectSlots) {
        const ALuint id = m_slotId;
        alGetError();
        s_efx.deleteAuxiliaryEffectSlots(1, &id);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error(stdext::format_string("error while deleting sound aux effect slot: %s", alErrorText(error)));
    }
}

void SoundEffect::setPreset(std::string_view presetName)
{
    // An unknown name is logged and leaves the effect and its slot with the settings they had.
    const EFXEAXREVERBPROPERTIES* preset = stdext::findReverbPreset(presetName);
    if (!preset) {
        g_logger.error(stdext::format_string("Failed to find preset: %s", presetName));
        return;
    }
    applyPreset(*preset);
}

void SoundEffect::applyPreset(const EFXEAXREVERBPROPERTIES& preset)
{
    // Without the extension's entry points there is nothing to configure.
    if (!s_efx.complete() || m_effectId == 0)
        return;

    const ALuint effect = m_effectId;
    // alGetEnumValue gives 0 for a name the implementation does not know, which selects the
    // standard reverb in the other branch.
    if (alGetEnumValue("AL_EFFECT_EAXREVERB") != 0) {
        std::fputs("Using EAX Reverb!\n", stdout);
        // The type has to be set first: the AL_EAXREVERB parameters below are valid only on an
        // effect of this type.
        s_efx.effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        s_efx.effectf(effect, AL_EAXREVERB_DENSITY, preset.flDensity);
        s_efx.effectf(effect, AL_EAXREVERB_DIFFUSION, preset.flDiffusion);
        s_efx.effectf(effect, AL_EAXREVERB_GAIN, preset.flGain);
        s_efx.effectf(effect, AL_EAXREVERB_GAINHF, preset.flGainHF);
        s_efx.effectf(effect, AL_EAXREVERB_GAINLF, preset.flGainLF);
        s_efx.effectf(effect, AL_EAXREVERB_DECAY_TIME, preset.flDecayTime);
        s_efx.effectf(effect, AL_EAXREVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
        s_efx.effectf(effect, AL_EAXREVERB_DECAY_LFRATIO, preset.flDecayLFRatio);
        s_efx.effectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
        s_efx.effectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
        // The two pan values are three-component vectors, so they go through effectfv instead of
        // effectf.
        s_efx.effectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, preset.flReflectionsPan);
        s_efx.effectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
        s_efx.effectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
        s_efx.effectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, preset.flLateReverbPan);
        s_efx.effectf(effect, AL_EAXREVERB_ECHO_TIME, preset.flEchoTime);
        s_efx.effectf(effect, AL_EAXREVERB_ECHO_DEPTH, preset.flEchoDepth);
        s_efx.effectf(effect, AL_EAXREVERB_MODULATION_TIME, preset.flModulationTime);
        s_efx.effectf(effect, AL_EAXREVERB_MODULATION_DEPTH, preset.flModulationDepth);
        s_efx.effectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
        s_efx.effectf(effect, AL_EAXREVERB_HFREFERENCE, preset.flHFReference);
        s_efx.effectf(effect, AL_EAXREVERB_LFREFERENCE, preset.flLFReference);
        s_efx.effectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
        // The high-frequency decay limit is an on/off integer, hence effecti.
        s_efx.effecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    } else {
        std::fputs("Using Standard Reverb!\n", stdout);
        // Standard reverb takes 13 of the 23 values set above. It has no parameters for
        // low-frequency gain and decay ratio, the two pans, echo, modulation or the two reference
        // frequencies, so those preset fields are ignored and the same preset can sound different
        // here. A value added to one branch needs a matching parameter before it can go into the
        // other.
        s_efx.effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        s_efx.effectf(effect, AL_REVERB_DENSITY, preset.flDensity);
        s_efx.effectf(effect, AL_REVERB_DIFFUSION, preset.flDiffusion);
        s_efx.effectf(effect, AL_REVERB_GAIN, preset.flGain);
        s_efx.effectf(effect, AL_REVERB_GAINHF, preset.flGainHF);
        s_efx.effectf(effect, AL_REVERB_DECAY_TIME, preset.flDecayTime);
        s_efx.effectf(effect, AL_REVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
        s_efx.effectf(effect, AL_REVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
        s_efx.effectf(effect, AL_REVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
        s_efx.effectf(effect, AL_REVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
        s_efx.effectf(effect, AL_REVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
        s_efx.effectf(effect, AL_REVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
        s_efx.effectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
        s_efx.effecti(effect, AL_REVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    }
    // Loading the effect into the slot makes the new settings audible.
    s_efx.auxiliaryEffectSloti(m_slotId, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
}
