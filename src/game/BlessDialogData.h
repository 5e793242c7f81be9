#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The blessing dialog as the protocol reads it from the server's message: a
// plain record that reaches the scripts as a table.
struct BlessDialogData
{
    struct Blessing
    {
        uint16_t blessBitwise = 0;
        uint8_t playerBlessCount = 0;
        uint8_t store = 0;
    };
    struct LogEntry
    {
        int32_t timestamp = 0;
        uint8_t colorMessage = 0;
        std::string historyMessage;
    };

    uint8_t totalBless = 0;
    std::vector<Blessing> blesses;
    uint8_t premium = 0;
    uint8_t promotion = 0;
    uint8_t pvpMinXpLoss = 0;
    uint8_t pvpMaxXpLoss = 0;
    uint8_t pveExpLoss = 0;
    uint8_t equipPvpLoss = 0;
    uint8_t equipPveLoss = 0;
    uint8_t skull = 0;
    uint8_t aol = 0;
    std::vector<LogEntry> logs;
};

// The scripts' table forms (game/RecordTable.h), found by argument lookup
// from the script events: {totalBless, blesses, premium, promotion,
// pvpMinXpLoss, pvpMaxXpLoss, pveExpLoss, equipPvpLoss, equipPveLoss, skull,
// aol, logs}, each blessing {blessBitwise, playerBlessCount, store} and each
// log entry {timestamp, colorMessage, historyMessage}.
int luavalue_push(const BlessDialogData::Blessing& bless);
int luavalue_push(const BlessDialogData::LogEntry& entry);
int luavalue_push(const BlessDialogData& data);
