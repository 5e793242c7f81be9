#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// An account as the fake login service (HTTP) and the fake login server (the
// game's own protocol) know it: its worlds, its characters and what else
// their answers carry.
struct FakeWorld
{
    // How a login service names the world's address: both pairs, as the
    // services of the 13.10 generation send them; only the plain pair, as
    // some services do; or one pair alone.
    enum class Address { BothPairs, PlainPair, ProtectedOnly, UnprotectedOnly };

    uint8_t id = 0;
    std::string name;
    std::string host = "127.0.0.1";
    uint16_t port = 7172;
    Address address = Address::BothPairs;
    std::string location = "Europe";
    int pvpType = 0;
};

struct FakeCharacter
{
    std::string name;
    uint8_t worldId = 0;
    int level = 8;
    std::string vocation = "Knight";
    bool male = true;
    bool hidden = false;
    bool main = false;
    uint32_t lastLogin = 0;
};

struct FakeAccount
{
    std::string name;  // the account name of the game's own login
    std::string email; // the web service's login (13.10 login servers take it too)
    std::string password;
    // The authenticator's code; empty: the account asks for none.
    std::string token;
    std::vector<FakeWorld> worlds;
    std::vector<FakeCharacter> characters;
    bool premium = false;
    // Unix seconds; 0 when premium is free for all.
    uint32_t premiumEnd = 0;
    // "NUMBER\nTEXT", or empty for none.
    std::string messageOfTheDay;
};

} // namespace testsupport
