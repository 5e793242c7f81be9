#include "sound/SoundManager.h"

#include "core/Clock.h"
#include "core/Logger.h"
#include "stdext/format.h"

#include <AL/al.h>
#include <AL/alc.h>
#include "core/StartupOrder.h"

SoundManager g_sounds ZANTOR_STARTUP(Sounds);

namespace {
const char* alcErrorText(ALCdevice* device)
{
    const ALCchar* text = alcGetString(device, alcGetError(device));
    return text ? text : "unknown error";
}
}

SoundManager::~SoundManager() { terminate(); }

void SoundManager::init()
{
    if (m_device)
        return;
    m_device = alcOpenDevice(nullptr);
    if (!m_device) {
        g_logger.error("unable to open audio device");
        return;
    }
    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context) {
        g_logger.error(stdext::format_string("unable to create audio context: %s", alcErrorText(m_device)));
        alcCloseDevice(m_device);
        m_device = nullptr;
        return;
    }
    if (alcMakeContextCurrent(m_context) != ALC_TRUE) {
        g_logger.error(stdext::format_string("unable to make context current: %s", alcErrorText(m_device)));
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
        m_context = nullptr;
        m_device = nullptr;
    }
}

void SoundManager::poll()
{
    // The audio work of a poll runs at most every 100 ms.
    const int64_t now = g_clock.millis();
    if (now - m_lastPoll < 100)
        return;
    m_lastPoll = now;
    if (m_context)
        alcProcessContext(m_context);
}

void SoundManager::terminate()
{
    if (m_context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(m_device);
        m_device = nullptr;
    }
}
