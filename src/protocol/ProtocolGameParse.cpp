#include "protocol/ProtocolGame.h"

#include "core/Logger.h"
#include "protocol/ParseFailureRecord.h"
#include "protocol/ProtocolGameSupport.h"
#include "lua/LuaInterface.h"
#include "stdext/exception.h"

// The incoming message dispatcher: one game message holds server messages
// back to back, each an opcode and its fields; only the fields show where a
// message ends, so a failure drops the rest of the game message.

using namespace protocolgame;

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    int opcode = -1;
    int prevOpcode = -1;
    try {
        while (msg->getUnreadSize() > 0) {
            opcode = msg->getU8();

            // The first in-game opcode starts the game (the hook may consume it).
            if (!m_gameInitialized && opcode > 50 && !feature(Zan::GameLoginPending)) {
                g_game.processGameStart();
                m_gameInitialized = true;
            }

            // The hook lives in the object's own field table: a table that
            // cannot hold it (none at all, or never given a call-out) needs
            // no look-up.
            if (fieldsMayHold("onOpcode")) {
                const uint32_t readPos = msg->getReadPos();
                if (hookConsumesOpcode(opcode, msg))
                    continue;
                msg->setReadPos(readPos);
            }

            if (!dispatchOpcode(opcode, msg)) {
                // The commonest failure a flood of garbage meets costs no
                // exception, and its text is written only where it shows.
                reportParseFailure(msg, opcode, prevOpcode, nullptr);
                return;
            }
            prevOpcode = opcode;
        }
    } catch (const std::exception& e) {
        reportParseFailure(msg, opcode, prevOpcode, e.what());
    } catch (...) {
        reportParseFailure(msg, opcode, prevOpcode, "unknown exception");
    }
}

bool ProtocolGame::hookConsumesOpcode(int opcode, const InputMessagePtr& msg)
{
    const int results = luaCallLuaField("onOpcode", opcode, msg);
    if (results <= 0)
        return false;
    const bool consumed = g_luaInterface.toBoolean(-1);
    g_luaInterface.pop(results);
    return consumed;
}

void ProtocolGame::reportParseFailure(const InputMessagePtr& msg, int opcode, int prevOpcode, const char* error)
{
    if (!m_parseFailures)
        m_parseFailures = std::make_shared<ParseFailureRecord>();
    ParseFailureRecord::Failure failure;
    failure.size = static_cast<int>(msg->getMessageSize());
    failure.unread = msg->getUnreadSize();
    failure.opcode = opcode;
    failure.prevOpcode = prevOpcode;
    failure.protocolVersion = g_game.getProtocolVersion();
    failure.unhandled = error == nullptr;
    failure.error = error ? error : "";
    m_parseFailures->record(failure);
}

// The whole opcode table. Versions are the client version unless named.
bool ProtocolGame::dispatchOpcode(int opcode, const InputMessagePtr& msg)
{
    switch (opcode) {
    // The session: login answers, entering the game, ping, death.
    case 0x0A:
        if (feature(Zan::GameLoginPending))
            parsePendingGame(msg);
        else
            parseLogin(msg);
        break;
    case 0x0F: parseEnterGame(msg); break;
    case 0x11: parseUpdateNeeded(msg); break;
    case 0x14: parseLoginError(msg); break;
    case 0x15: parseLoginAdvice(msg); break;
    case 0x16: parseLoginWait(msg); break;
    case 0x17: parseLogin(msg); break;
    case 0x18: parseSessionEnd(msg); break;
    case 0x1D:
        if (feature(Zan::GameClientPing))
            parsePing(msg);
        else
            parsePingBack(msg);
        break;
    case 0x1E:
        if (feature(Zan::GameClientPing))
            parsePingBack(msg);
        else
            parsePing(msg);
        break;
    case 0x1F: parseChallenge(msg); break;
    case 0x28: parseDeath(msg); break;
    case 0x32: parseExtendedOpcode(msg); break;

    // The map.
    case 0x4B: parseFloorDescription(msg); break;
    case 0x64: parseMapDescription(msg); break;
    case 0x65: parseMapSlice(msg, 0, -1); break;
    case 0x66: parseMapSlice(msg, 1, 0); break;
    case 0x67: parseMapSlice(msg, 0, 1); break;
    case 0x68: parseMapSlice(msg, -1, 0); break;
    case 0x69: parseUpdateTile(msg); break;
    case 0x6A: parseTileAddThing(msg); break;
    case 0x6B: parseTileTransformThing(msg); break;
    case 0x6C: parseTileRemoveThing(msg); break;
    case 0x6D: parseCreatureMove(msg); break;
    case 0xBE: parseFloorChangeUp(msg); break;
    case 0xBF: parseFloorChangeDown(msg); break;

    // Creature state.
    case 0x8B: parseCreatureData(msg); break;
    case 0x8C: parseCreatureHealth(msg); break;
    case 0x8D: parseCreatureLight(msg); break;
    case 0x8E: parseCreatureOutfit(msg); break;
    case 0x8F: parseCreatureSpeed(msg); break;
    case 0x90: parseCreatureSkulls(msg); break;
    case 0x91: parseCreatureShields(msg); break;
    case 0x92: parseCreatureUnpass(msg); break;
    case 0x93: parseCreaturesMark(msg); break;
    case 0x95: parseCreatureType(msg); break;

    // Player and world state.
    case 0x1A: parseCanReportBugs(msg); break;
    case 0x33: parseChangeMapAwareRange(msg); break;
    case 0x43: parseFeatures(msg); break;
    case 0x75: parseTakeScreenshot(msg); break;
    case 0x78: parseAddInventoryItem(msg); break;
    case 0x79: parseRemoveInventoryItem(msg); break;
    case 0x82: parseWorldLight(msg); break;
    case 0x9C: parseBlessings(msg); break;
    case 0xA2: parsePlayerStates(msg); break;
    case 0xA3: parseCancelTarget(msg); break;
    case 0xA4: parseSpellCooldown(msg); break;
    case 0xA5: parseSpellGroupCooldown(msg); break;
    case 0xA6: parseMultiUseCooldown(msg); break;
    case 0xB5: parseCancelWalk(msg); break;
    case 0xB6: parseWalkWait(msg); break;
    case 0xB8: parseOpenPvpSituations(msg); break;
    case 0xD3: parseVipState(msg); break;
    case 0xEE: parseResourceBalance(msg); break;
    case 0xEF: parseWorldTime(msg); break;

    // Local player state.
    case 0x9E: skipByteList(msg); break;
    case 0x9F: parsePlayerProfile(msg); break;
    case 0xA0: parseLocalPlayerStats(msg); break;
    case 0xA1: parseLocalPlayerSkills(msg); break;
    case 0xA7: parseFightModes(msg); break;

    // Effects, missiles and animated texts.
    case 0x83: parseMagicEffect(msg); break;
    case 0x84:
        if (clientVersion() >= 1320)
            parseRemoveMagicEffect(msg);
        else
            parseAnimatedText(msg);
        break;

    // Attached effects, shaders and typing.
    case 0x34: parseAttachedEffect(msg); break;
    case 0x35: parseDetachEffect(msg); break;
    case 0x36: parseCreatureShader(msg); break;
    case 0x37: parseMapShader(msg); break;
    case 0x38: parseCreatureTyping(msg); break;

    // Talk, channels and texts.
    case 0xAA: parseTalk(msg); break;
    case 0xAB: parseChannelList(msg); break;
    case 0xAC: parseOpenChannel(msg); break;
    case 0xAD: parseOpenPrivateChannel(msg); break;
    case 0xB2: parseOpenOwnPrivateChannel(msg); break;
    case 0xB4: parseTextMessage(msg); break;
    case 0xF3: parseChannelEvent(msg); break;

    // GM actions and player notices.
    case 0x0B: parseGMActions(msg); break;
    case 0x86:
        if (clientVersion() >= 1281)
            parseDroppedCombatStats(msg);
        else
            parseCreatureMark(msg);
        break;
    case 0x87: parseTrappers(msg); break;
    case 0x94: parsePlayerHelpers(msg); break;
    case 0xB7: parseUnjustifiedPoints(msg); break;

    // The bestiary, the cyclopedia, the tracker and boss slots, the
    // blessing dialog, the supply stash, quick loot, store descriptions and
    // the imbuements.
    case 0xD5: parseBestiaryRaces(msg); break;
    case 0xD6: parseBestiaryOverview(msg); break;
    case 0xD7: parseBestiaryMonsterData(msg); break;
    case 0xD8: parseBestiaryCharmsData(msg); break;
    case 0xDA: parseCyclopediaCharacterInfo(msg); break;
    case 0xB9: parseCyclopediaTracker(msg); break;
    case 0x62: parseBosstiarySlots(msg); break;
    case 0x29: parseSupplyStash(msg); break;
    case 0xC0: parseQuickLoot(msg); break;
    case 0xEA: parseStoreOfferDescription(msg); break;
    case 0x9B: parseBlessDialog(msg); break;
    case 0xEB: parseImbuementWindow(msg); break;
    case 0x5D: parseImbuementTracker(msg); break;

    // Containers (and the bosstiary list among their opcodes).
    case 0x6E: parseOpenContainer(msg); break;
    case 0x6F: parseCloseContainer(msg); break;
    case 0x70: parseContainerAddItem(msg); break;
    case 0x71: parseContainerUpdateItem(msg); break;
    case 0x72: parseContainerRemoveItem(msg); break;
    case 0x73: parseBosstiaryInfo(msg); break;

    // Windows and dialogs, the outfit window, the VIP list.
    case 0x96: parseEditText(msg); break;
    case 0x97: parseEditList(msg); break;
    case 0xD1: skipOutfitItemReport(msg); break;
    case 0xDD: parseAutomapFlag(msg); break;
    case 0xF0: parseQuestLog(msg); break;
    case 0xF1: parseQuestLine(msg); break;
    case 0xF4: parseItemInfo(msg); break;
    case 0xFA: parseModalDialog(msg); break;
    case 0xC8: parseOpenOutfitWindow(msg); break;
    case 0xD2: parseVipAdd(msg); break;
    case 0xD4: parseVipLogoutOrGroups(msg); break;

    // Trade and item details.
    case 0x76: parseItemDetail(msg); break;
    case 0x7A: parseOpenNpcTrade(msg); break;
    case 0x7B: parsePlayerGoods(msg); break;
    case 0x7D: parseOwnTrade(msg); break;
    case 0x7E: parseCounterTrade(msg); break;

    // Window, rule-violation, prey and store notices.
    case 0x7C: parseCloseNpcTrade(msg); break;
    case 0x7F: parseCloseTrade(msg); break;
    case 0x89: parseCloseForgeWindow(msg); break;
    case 0xAE: parseRuleViolationChannel(msg); break;
    case 0xAF: parseRuleViolationRemove(msg); break;
    case 0xB0: parseRuleViolationCancel(msg); break;
    case 0xB1:
        if (clientVersion() >= 1310)
            parseHighscores(msg);
        else
            parseRuleViolationLock(msg);
        break;
    case 0xB3: parseCloseChannel(msg); break;
    case 0xDC: parseTutorialHint(msg); break;
    case 0xE0: parseStoreError(msg); break;
    case 0xE6: parsePreyFreeRerolls(msg); break;
    case 0xE7: parsePreyTimeLeft(msg); break;
    case 0xE9: parsePreyRerollPrice(msg); break;
    case 0xEC: parseCloseImbuementWindow(msg); break;
    case 0xF2: parseStoreCoinBalance(msg); break;
    case 0xFB: parseStoreCategories(msg); break;

    // The store.
    case 0xDF: parseCoinBalance(msg); break;
    case 0xFC: parseStoreOffers(msg); break;
    case 0xFD: parseStoreHistory(msg); break;
    case 0xFE: parseStorePurchaseStatus(msg); break;

    // Read and dropped here.
    case 0x85:
        if (!feature(Zan::GameMissileTypes)) {
            parseDistanceMissile(msg);
        } else if (msg->getU8() <= 2) {
            skip16(msg); // the kind's value
        }
        break;
    case 0x19: skip8(msg, 2); break; // the message's two bytes
    case 0x2A:
        skip8(msg); // the first byte
        if (g_game.getProtocolVersion() >= 1220)
            skip8(msg); // the byte newer protocols add
        break;
    case 0x5E: {
        skip8(msg); // the byte before the kind
        const uint8_t kind = msg->getU8();
        if (kind == 0) {
            skip32(msg, 2); // the two values of kind 0
            skip8(msg); // and its byte
        } else if (kind == 1) {
            skip8(msg, 2); // the two bytes of kind 1
        }
        break;
    }
    // A counted run of bytes is one block: a count past the end fails with
    // all of them unread.
    case 0x63: msg->skipBytes(msg->getU32()); break; // the counted bytes
    case 0x98:
    case 0xE1:
        skip32(msg); // the message's value
        skip8(msg); // and its byte
        break;
    case 0x9D: skip32(msg); break; // the message's one value
    case 0xA8:
    case 0xDE: skip8(msg); break; // the message's one byte
    case 0xA9:
        skip8(msg, 2); // the two bytes before the text
        skipString(msg); // the text
        break;
    case 0xBA:
        skipRecords<2, 1>(msg, msg->getU16()); // the first list's records
        skipRecords<1, 1, 2, 2, 2, 2>(msg, msg->getU8()); // the second list's records
        break;
    case 0xBD: skipRecords<4, 8>(msg, msg->getU16()); break; // the counted records
    case 0xC3: {
        skip32(msg); // the value before the kind
        if (msg->getU8() == 1)
            skip8(msg); // the byte of kind 1
        skip8(msg); // the last byte
        break;
    }
    case 0xC6: {
        skip32(msg); // the first value
        skip8(msg, 7); // seven bytes
        skip32(msg); // a value
        skip32(msg, msg->getU16()); // the counted values
        break;
    }
    case 0xCC: {
        const uint8_t kind = msg->getU8();
        skip32(msg); // the value after the kind
        if (kind == 1) {
            skip8(msg); // the byte of kind 1
        } else if (kind == 2) {
            skip8(msg); // the byte of kind 2
            skipString(msg); // and its text
        }
        break;
    }
    case 0xCE:
    case 0xD9: skip16(msg); break; // the message's one short value
    case 0xCF:
        getItem(msg);
        skipString(msg); // the text after the item
        break;
    case 0xED:
        skip8(msg); // the byte before the text
        skipString(msg); // the text
        break;
    case 0xF5: skipRecords<2, 1, 2>(msg, msg->getU16()); break; // the counted records

    // Read and dropped by readers of their own.
    case 0x2B: parseDroppedBatch2B(msg); break;
    case 0x61: parseDropped61(msg); break;
    case 0xBB: parseDroppedBB(msg); break;
    case 0xC7: parseDroppedC7(msg); break;
    case 0xCD: parseDroppedCD(msg); break;
    case 0xE2: parseDroppedE2(msg); break;
    case 0xE4: parseDroppedE4(msg); break;
    case 0xE5: parseDroppedE5(msg); break;

    // Prey, market and highscores.
    case 0xE8: parsePreyData(msg); break;
    case 0xF6:
        if (clientVersion() >= 1281)
            parseMarketEnter(msg);
        else
            parseMarketEnterOld(msg);
        break;
    case 0xF8: parseMarketDetail(msg); break;
    case 0xF9: parseMarketBrowse(msg); break;

    default: return false;
    }
    return true;
}
