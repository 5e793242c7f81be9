#pragma once

#include <cstdint>

// The client's opcodes: the first byte of every request the client sends to
// the game server, one name each. The requests themselves are ProtocolGame's
// writers (protocol/ProtocolGameSend*.cpp), each built from request() in
// protocol/ProtocolGameSupport.h.
enum class ClientOpcode : uint8_t {
    // The session.
    Login = 0x0A,
    EnterGame = 0x0F,
    Logout = 0x14,
    Ping = 0x1D,
    PingBack = 0x1E,
    ExtendedOpcode = 0x32,
    ChangeMapAwareRange = 0x33,
    Typing = 0x38,

    // Walking and turning; the steps by direction are consecutive from
    // north, and so are the diagonal steps and the turns.
    AutoWalk = 0x64,
    WalkNorth = 0x65,
    WalkEast = 0x66,
    WalkSouth = 0x67,
    WalkWest = 0x68,
    Stop = 0x69,
    WalkNorthEast = 0x6A,
    WalkSouthEast = 0x6B,
    WalkSouthWest = 0x6C,
    WalkNorthWest = 0x6D,
    TurnNorth = 0x6F,
    TurnEast = 0x70,
    TurnSouth = 0x71,
    TurnWest = 0x72,
    GmTeleport = 0x73,

    // Things and containers.
    EquipItem = 0x77,
    Move = 0x78,
    UseItem = 0x82,
    UseItemWith = 0x83,
    UseOnCreature = 0x84,
    Rotate = 0x85,
    CloseContainer = 0x87,
    UpContainer = 0x88,
    EditText = 0x89,
    EditList = 0x8A,
    Wrap = 0x8B,
    Look = 0x8C,
    LookInBattleList = 0x8D,
    QuickLoot = 0x8F,
    QuickLootContainer = 0x90,
    QuickLootBlackWhiteList = 0x91,
    RefreshContainer = 0xCA,
    BrowseField = 0xCB,
    SeekInContainer = 0xCC,
    Inspection = 0xCD,
    Mount = 0xD4,
    ItemInfo = 0xF3,

    // NPC and player trade.
    InspectNpcTrade = 0x79,
    BuyItem = 0x7A,
    SellItem = 0x7B,
    CloseNpcTrade = 0x7C,
    RequestTrade = 0x7D,
    InspectTrade = 0x7E,
    AcceptTrade = 0x7F,
    RejectTrade = 0x80,

    // Talk, channels and rule violations.
    Talk = 0x96,
    RequestChannels = 0x97,
    JoinChannel = 0x98,
    LeaveChannel = 0x99,
    OpenPrivateChannel = 0x9A,
    OpenRuleViolation = 0x9B,
    CloseRuleViolation = 0x9C,
    CancelRuleViolation = 0x9D,
    CloseNpcChannel = 0x9E,
    OpenOwnChannel = 0xAA,
    InviteToOwnChannel = 0xAB,
    ExcludeFromOwnChannel = 0xAC,

    // Fight modes and targets.
    ChangeFightModes = 0xA0,
    Attack = 0xA1,
    Follow = 0xA2,
    CancelAttackAndFollow = 0xBE,

    // The party.
    PartyInvite = 0xA3,
    PartyJoin = 0xA4,
    PartyRevokeInvitation = 0xA5,
    PartyPassLeadership = 0xA6,
    PartyLeave = 0xA7,
    PartyShareExperience = 0xA8,

    // Outfit, VIP list, reports, dialogs and quests.
    RequestOutfit = 0xD2,
    ChangeOutfit = 0xD3,
    AddVip = 0xDC,
    RemoveVip = 0xDD,
    EditVip = 0xDE,
    EditVipGroups = 0xDF,
    BugReport = 0xE6,
    RuleViolationReport = 0xE7,
    DebugReport = 0xE8,
    QuestLog = 0xF0,
    QuestLine = 0xF1,
    AnswerModalDialog = 0xF9,

    // The market and the store.
    TransferCoins = 0xEF,
    LeaveMarket = 0xF4,
    BrowseMarket = 0xF5,
    CreateMarketOffer = 0xF6,
    CancelMarketOffer = 0xF7,
    AcceptMarketOffer = 0xF8,
    OpenStore = 0xFA,
    RequestStoreOffers = 0xFB,
    BuyStoreOffer = 0xFC,
    OpenTransactionHistory = 0xFD,
    RequestTransactionHistory = 0xFE,

    // Prey, imbuements, the stash, highscores and blessings.
    Stash = 0x28,
    ImbuementDurations = 0x60,
    ApplyImbuement = 0xD5,
    ClearImbuement = 0xD6,
    CloseImbuingWindow = 0xD7,
    PreyAction = 0xEB,
    PreyRequest = 0xED,
    RequestHighscore = 0xB1,
    RequestBless = 0xCF,

    // The bestiary, the cyclopedia and the bosstiary.
    BestiaryTracker = 0x2A,
    CyclopediaHouseAuction = 0xAD,
    BosstiaryInfo = 0xAE,
    BossSlotInfo = 0xAF,
    BossSlotAction = 0xB0,
    RequestBestiary = 0xE1,
    BestiaryOverview = 0xE2,
    BestiarySearch = 0xE3,
    BuyCharmRune = 0xE4,
    CharacterInfo = 0xE5,
};
