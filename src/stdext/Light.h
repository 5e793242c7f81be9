#pragma once

#include <cstdint>

// A light: its intensity and an 8-bit colour index (the 6x6x6 colour cube).
struct Light
{
    uint8_t intensity = 0;
    uint8_t color = 215;

    bool operator==(const Light&) const = default;
};
