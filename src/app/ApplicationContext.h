#pragma once

#include "app/ApplicationDrawEvents.h"

#include <cstdint>
#include <memory>

// What main hands to the application at start-up.
struct ApplicationContext
{
    uint8_t spriteSize = 32;
    // The client object; a static that this pointer never deletes.
    std::shared_ptr<ApplicationDrawEvents> drawEvents;
};
