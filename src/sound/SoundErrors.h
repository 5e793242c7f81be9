#pragma once

#include <AL/al.h>

// OpenAL's text for an error code.
inline const char* alErrorText(ALenum error)
{
    const ALchar* text = alGetString(error);
    return text ? text : "unknown error";
}
