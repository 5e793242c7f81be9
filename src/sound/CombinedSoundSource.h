#pragma once

#include "sound/SoundSource.h"

// Declared to scripts as a kind of source; it adds nothing and nothing in the
// system makes one.
class CombinedSoundSource : public SoundSource
{
};
