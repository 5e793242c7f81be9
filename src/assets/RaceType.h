#pragma once

#include <cstdint>
#include <string>

// How a race of the static data looks: a creature look (look type, addons
// and the head, body, legs and feet colour indexes, 0 meaning unset) or,
// when auxType is not 0, an item shown in its place.
struct RaceOutfit
{
    uint16_t lookType = 0;
    uint16_t auxType = 0;
    uint8_t addons = 0;
    uint8_t head = 0;
    uint8_t body = 0;
    uint8_t legs = 0;
    uint8_t feet = 0;

    bool operator==(const RaceOutfit&) const = default;
};

// One creature race of the appearance catalog's static data.
struct RaceType
{
    uint32_t raceId = 0;
    std::string name;
    RaceOutfit outfit;
    bool boss = false;

    bool operator==(const RaceType&) const = default;
};
