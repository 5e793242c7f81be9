// The login over real sockets against the fake game server: the packet field
// by field at each generation, the challenge, the transport options switched
// on around the packet, the first message's size check, and the safe forms.
#include "ProtocolTestSupport.h"

#include "core/Crypt.h"
#include "game/LocalPlayer.h"
#include "game/AnimatedText.h"
#include "game/Effect.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"
#include "support/RsaTestKey.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// The client gets the program's key's public half.
const RsaTestKey& testKey() { return RsaTestKey::shared(); }

// Installs only the modulus and exponent; startServer hands the same key to the server, which can
// then decipher the login. The key sits in the global g_crypt and outlives the test, which is why
// the test that needs no key comes first.
void useTestKey() { g_crypt.rsaSetPublicKey(testKey().n, testKey().e); }

// Holds one fake server and one client session at a time. startServer has to run before login and
// awaitLogin, since both use the server pointer without checking it, login for the port to connect
// to.
class ProtocolLogin : public ProtocolTest
{
protected:
    // The client disconnects before its server goes away, and both are gone before the base
    // fixture is torn down. The protocol is null when a test released it itself or logged in
    // through g_game.
    void TearDown() override
    {
        if (protocol)
            protocol->disconnect();
        protocol.reset();
        server.reset();
        ProtocolTest::TearDown();
    }

    // A server for the profile (with the test key) and g_game set for it.
    FakeGameServer& startServer(const GameWireProfile& profile,
                                std::function<void(FakeGameServer&, const FakeLogin&)> onLogin = {})
    {
        useProfile(profile);
        // Assigning over an earlier server destroys that one only after the new one exists, so a
        // test may call this twice without a reset.
        server = startFakeGameServer(profile, testKey().key.get(), std::move(onLogin));
        return *server;
    }

    // Passes a password and a session key every time; the profile's features decide which of the
    // two the packet carries.
    void login(const std::string& account = "account", const std::string& password = "secret")
    {
        protocol = std::make_shared<ProtocolGame>();
        protocol->login(account, password, "127.0.0.1", static_cast<uint16_t>(server->port()), "Player", "123456",
                        "session-key");
    }

    // Polls the client until the server has read the login.
    std::optional<FakeLogin> awaitLogin()
    {
        std::optional<FakeLogin> login;
        // The server is asked with a zero wait because the client only makes progress while it is
        // polled; a blocking wait here would hold up the very login it waits for. If polling gives
        // up, the result stays empty and callers must check it.
        pollNetworkUntil([&] { return (login = server->waitForLogin(std::chrono::milliseconds(0))).has_value(); });
        return login;
    }

    bool pollUntilEvents(size_t count)
    {
        // Uses at least, not exactly, since one poll may deliver several events at once.
        return pollNetworkUntil([&] { return events().size() >= count; });
    }

    std::unique_ptr<FakeGameServer> server;
    ProtocolGamePtr protocol;
};

// A login error answers the login: it proves the answer unframes (XTEA,
// checksum or sequence number) as the client now expects.
void answerWithLoginError(FakeGameServer& server, const FakeLogin&)
{
    server.send(server.builder().opcode(0x14).string("wrong password").take());
}

} // namespace

TEST_F(ProtocolLogin, APacketThatCannotBeBuiltSendsNothingAndEndsTheSession)
{
    LogCapture log;
    // Encryption asked for with no key set.
    // The first test of the file: g_crypt holds no key yet (each test also
    // runs in a process of its own).
    ASSERT_EQ(g_crypt.rsaGetSize(), 0);
    startServer(profile(1098, {2, 63}));
    login();
    // Waiting for the disconnect first gives the next check its meaning: once the connection has
    // ended, no late frame can arrive.
    ASSERT_TRUE(pollNetworkUntil([&] { return server->waitForDisconnect(std::chrono::milliseconds(0)); }));
    EXPECT_TRUE(server->rawFrames().empty());
    EXPECT_TRUE(log.contains("ProtocolGame::sendLoginPacket: unable to build the login packet: rsa encryption failed"));
    EXPECT_FALSE(protocol->isConnected());
    // The credentials are dropped on the failure path too, not only after a packet went out.
    EXPECT_FALSE(protocol->holdsCredentials());

    // Credentials that overflow the buffer.
    useTestKey();
    startServer(profile(1098, {2, 63}));
    protocol = std::make_shared<ProtocolGame>();
    // The two texts come to 80000 bytes. The overflow is met while the packet is being built, so
    // not even a part of it is sent.
    protocol->login(std::string(40000, 'a'), std::string(40000, 'p'), "127.0.0.1",
                    static_cast<uint16_t>(server->port()), "Player", "", "");
    ASSERT_TRUE(pollNetworkUntil([&] { return server->waitForDisconnect(std::chrono::milliseconds(0)); }));
    EXPECT_TRUE(server->rawFrames().empty());
    EXPECT_TRUE(log.contains("OutputMessage max buffer size reached"));
}

TEST_F(ProtocolLogin, EachGenerationSendsItsLoginPacketFieldByFieldAndReadsTheAnswer)
{
    useTestKey();
    recordEvents({"onLoginError"});
    // One server and one session per generation, each run from login to answer, so the trace name
    // tells which generation failed.
    for (const testsupport::GameGeneration& generation : testsupport::gameGenerations()) {
        SCOPED_TRACE(generation.name);
        const GameWireProfile& p = generation.profile;
        clearEvents();
        startServer(p, answerWithLoginError);
        // Without feature 2 the account travels as a number, so the text given must be all digits.
        login(p.has(2) ? "account" : "1234567");
        const std::optional<FakeLogin> sent = awaitLogin();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->error, "");
        EXPECT_TRUE(sent->checksumValid);
        EXPECT_EQ(sent->os, 10);
        EXPECT_EQ(sent->protocolVersion, p.protocolVersion);
        EXPECT_EQ(sent->clientVersion.has_value(), p.has(64));
        // From 1281 the client version is also sent as decimal text, "1281" for 1281; below that
        // the field must be absent.
        if (p.clientVersion >= 1281)
            EXPECT_EQ(sent->versionText.value_or(""), std::to_string(p.clientVersion));
        else
            EXPECT_FALSE(sent->versionText);
        // With feature 69 the session key stands in for the account and password, so the password
        // must be missing from the packet although login() was given one.
        if (p.has(69)) {
            EXPECT_EQ(sent->sessionKey, "session-key");
            EXPECT_EQ(sent->password, "");
        } else {
            EXPECT_EQ(sent->password, "secret");
            if (p.has(2))
                EXPECT_EQ(sent->accountName, "account");
            else
                EXPECT_EQ(sent->accountNumber.value_or(0), 1234567u);
            EXPECT_EQ(sent->token.has_value(), p.has(67));
        }
        EXPECT_EQ(sent->characterName, "Player");
        // 1000 and 7 are the values the fake server puts in its challenge; the client has to send
        // both back unchanged.
        if (p.has(3)) {
            EXPECT_EQ(sent->challengeTimestamp.value_or(0), 1000u);
            EXPECT_EQ(sent->challengeRandom.value_or(0), 7);
        }
        // The block is padded with zeros to the key's 128 bytes.
        EXPECT_EQ(sent->body.size() - sent->blockStart, 128u);
        EXPECT_TRUE(sent->paddingIsZero);
        EXPECT_FALSE(sent->extendedData);
        if (p.has(63)) {
            // The server enciphers its answer with the key it finds in the packet, so this must
            // equal the key the client keeps for reading.
            const std::vector<uint32_t> key = protocol->getXteaKey();
            EXPECT_EQ(std::vector<uint32_t>(sent->xteaKey.begin(), sent->xteaKey.end()), key);
        }
        // Once the packet is out the client has no more use for the credentials and must have let
        // go of them.
        EXPECT_FALSE(protocol->holdsCredentials());

        ASSERT_TRUE(pollUntilEvents(1));
        EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:wrong password"});
        // Ends the client before its server, so that the next generation starts with neither.
        protocol->disconnect();
        protocol.reset();
        server.reset();
    }
}

TEST_F(ProtocolLogin, WithTheChallengeNothingGoesOutBeforeItAndItsValuesAreSent)
{
    useTestKey();
    startServer(profile(1098, {2, 3, 63}));
    login();
    const std::optional<FakeLogin> sent = awaitLogin();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->error, "");
    // The fake server's own challenge values: finding them in the login shows that the client
    // waited for the challenge before building its packet.
    EXPECT_EQ(sent->challengeTimestamp.value_or(0), 1000u);
    EXPECT_EQ(sent->challengeRandom.value_or(0), 7);
    // The login was the first frame the server got.
    EXPECT_EQ(server->rawFrames().size(), 1u);
}

TEST_F(ProtocolLogin, WithoutEncryptionThePaddedBlockGoesClearAndTheAnswerIsUnciphered)
{
    useTestKey();
    recordEvents({"onLoginError"});
    // Leaves out feature 63, which the other logins of this kind use to turn encryption on.
    startServer(profile(1098, {2}), answerWithLoginError);
    login();
    const std::optional<FakeLogin> sent = awaitLogin();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->error, "");
    EXPECT_EQ(sent->accountName, "account");
    EXPECT_EQ(sent->body.size() - sent->blockStart, 128u);
    EXPECT_TRUE(sent->paddingIsZero);
    EXPECT_EQ(protocol->getXteaKey(), std::vector<uint32_t>(4, 0));
    // The text can arrive intact only if the client reads the answer as it is, without trying to
    // decipher it.
    ASSERT_TRUE(pollUntilEvents(1));
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:wrong password"});
}

TEST_F(ProtocolLogin, AnAccountNumberIsTheNumberItsDigitsSpellOrZero)
{
    // The whole text has to be digits: "12ab" gives 0, not the 12 it starts with, and an empty
    // account gives 0 as well.
    for (const auto& [account, number] : std::vector<std::pair<std::string, uint32_t>>{{"1234567", 1234567u},
                                                                                     {"12ab", 0u},
                                                                                     {"", 0u}}) {
        SCOPED_TRACE(account);
        startServer(profile(854, {}));
        login(account);
        const std::optional<FakeLogin> sent = awaitLogin();
        ASSERT_TRUE(sent);
        // The fallback 99 matches no expected number, so a missing field fails here and cannot
        // pass for a 0.
        EXPECT_EQ(sent->accountNumber.value_or(99), number);
        protocol->disconnect();
        protocol.reset();
        server.reset();
    }
}

TEST_F(ProtocolLogin, ExtendedLoginDataIsWrittenOnlyWhenTheScriptGivesText)
{
    useTestKey();
    // Pairs of a method body and the text expected in the packet. The empty body leaves the method
    // undefined, the number 42 is sent as the text "42", and a script that raises an error counts
    // as giving no text, with the login still going out.
    for (const auto& [script, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"return ''", ""}, {"return 42", "42"}, {"return 'ext'", "ext"}, {"error('boom')", ""}}) {
        SCOPED_TRACE(script);
        startServer(profile(1098, {2, 63}));
        protocol = std::make_shared<ProtocolGame>();
        // The script below reaches the session through the global named protocol, so this comes
        // before it, and both come before the login that calls the method.
        setGlobalObject(protocol);
        if (!script.empty()) {
            ASSERT_TRUE(run("protocol.getLoginExtendedData = function(self) " + script + " end")) << lastError;
        }
        protocol->login("account", "secret", "127.0.0.1", static_cast<uint16_t>(server->port()), "Player", "", "");
        const std::optional<FakeLogin> sent = awaitLogin();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->error, "");
        // A login without the field compares as the empty text.
        EXPECT_EQ(sent->extendedData.value_or(""), expected);
        EXPECT_TRUE(sent->paddingIsZero);
        protocol->disconnect();
        protocol.reset();
        server.reset();
    }
}

TEST_F(ProtocolLogin, TheConnectHookRunsBeforeTheLoginPacketAndCredentialsLongerThanTheBlockAreNotPadded)
{
    useTestKey();
    startServer(profile(1098, {2, 63}));
    protocol = std::make_shared<ProtocolGame>();
    setGlobalObject(protocol);
    // The hook installs the extended data the packet then carries.
    ASSERT_TRUE(run("connects = 0\n"
                    "protocol.onConnect = function(self)\n"
                    "  connects = connects + 1\n"
                    "  self.getLoginExtendedData = function() return 'from onConnect' end\n"
                    "  return true\n"
                    "end"));
    // At 150 letters the name alone is longer than the 128 bytes the key can encipher.
    const std::string longName(150, 'n');
    protocol->login(longName, "secret", "127.0.0.1", static_cast<uint16_t>(server->port()), "Player", "", "");
    const std::optional<FakeLogin> sent = awaitLogin();
    ASSERT_TRUE(sent);
    // Only the last 128 bytes are enciphered: the server deciphers those and
    // reads every field.
    EXPECT_EQ(sent->error, "");
    EXPECT_EQ(sent->accountName, longName);
    EXPECT_EQ(sent->password, "secret");
    // Proves the order: the method giving this text is defined inside the hook, so a packet built
    // before the hook ran could not carry it.
    EXPECT_EQ(sent->extendedData.value_or(""), "from onConnect");
    // There is nothing to fill up: padding only brings a shorter block to 128 bytes, and this one
    // is already past that.
    EXPECT_EQ(sent->paddingBytes, 0u);
    EXPECT_GT(sent->body.size() - sent->blockStart, 128u);
    // The hook runs once for the connection, not again when the packet is sent.
    EXPECT_EQ(global("connects"), "1");
}

TEST_F(ProtocolLogin, AFirstMessageSizeIsConsumedWhenItMatchesAndEndsTheSessionWhenItDoesNot)
{
    useTestKey();
    recordEvents({"onLoginError", "onConnectionError"});
    // Feature 61 puts a size field in the server's first message. The login error coming through
    // shows that the field was taken off before parsing.
    startServer(profile(1098, {2, 61, 63}), answerWithLoginError);
    login();
    ASSERT_TRUE(awaitLogin());
    ASSERT_TRUE(pollUntilEvents(1));
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:wrong password"});
    // Closes the first session before the next startServer replaces its server.
    protocol->disconnect();

    // A first message whose size field is one too large.
    LogCapture log;
    startServer(profile(1098, {2, 61, 63}), [](FakeGameServer& s, const FakeLogin&) {
        const std::string body = s.builder().opcode(0x14).string("x").take();
        // The body is the opcode, a two-byte length and one letter, 4 bytes, so the frame
        // announces 5. It goes out raw because this frame is already complete.
        s.sendRaw(s.frame(body, static_cast<uint16_t>(body.size() + 1)));
    });
    // Drops the login error of the first half, which would otherwise spoil the check for no events
    // at the end.
    clearEvents();
    login();
    ASSERT_TRUE(awaitLogin());
    ASSERT_TRUE(pollNetworkUntil([&] { return server->waitForDisconnect(std::chrono::milliseconds(0)); }));
    EXPECT_TRUE(log.contains("invalid message size"));
    EXPECT_FALSE(protocol->isConnected());
    // The error inside the refused message must not reach the scripts, and neither does a
    // connection error.
    EXPECT_EQ(events(), std::vector<std::string>{});
}

TEST_F(ProtocolLogin, ASecondChallengeIsLoggedAndSendsNothing)
{
    useTestKey();
    LogCapture log;
    recordEvents({"onLoginError"});
    startServer(profile(1098, {2, 3, 63}), [](FakeGameServer& s, const FakeLogin&) {
        // The second challenge and the login error share one message, so "after" is heard only if
        // parsing goes on past the challenge.
        s.send(s.builder().challenge(2000, 9).opcode(0x14).string("after").take());
    });
    login();
    ASSERT_TRUE(awaitLogin());
    ASSERT_TRUE(pollUntilEvents(1));
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:after"});
    EXPECT_TRUE(log.contains("ProtocolGame::sendLoginPacket: the login packet was already sent"));
    // The challenge was handled before the event awaited above, and the one frame counted is the
    // login itself.
    EXPECT_EQ(server->rawFrames().size(), 1u);
    EXPECT_TRUE(server->received().empty());
}

namespace {

// Whether the local player still waits to enter the game, for the scripts'
// recorder (the flag has no binding of its own).
int localPlayerPending(lua_State* L)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // Pushes false when there is no local player yet. The flag is read at the moment of the call,
    // so a hook sees its value at that point of the login.
    lua_pushboolean(L, player && player->isPendingGame());
    // A C function called by Lua returns how many results it left on the stack.
    return 1;
}

} // namespace

// The whole road at each generation: the session logs in, the server's
// login answer, enter-game message and map description (after the pending
// game and the client's request when the generation has it) fill g_map
// around the player, who stands at its position.
TEST_F(ProtocolLogin, EachGenerationLogsIntoAFilledMapAroundThePlayer)
{
    useTestKey();
    // Has to be registered before a login triggers onEnterGame, whose hook calls it by this name.
    lua_register(L, "localPlayerPending", localPlayerPending);
    recordEvents({"onLogin", "onPendingGame", "onGameStart", "onMapKnown", "onMapDescription", "onLoginError",
                  "onConnectionError"});
    // These two are set by hand because they record more than the event: the pending flag while
    // entering, which is already cleared when the test checks the player, and the teleport's
    // position in one text.
    ASSERT_TRUE(run("g_game.onEnterGame = function() record('onEnterGame', localPlayerPending()) end\n"
                    "g_game.onTeleport = function(player, p) record('onTeleport', p.x .. ' ' .. p.y .. ' ' .. p.z) end"));
    for (const testsupport::GameGeneration& generation : testsupport::gameGenerations()) {
        SCOPED_TRACE(generation.name);
        const GameWireProfile& p = generation.profile;
        clearEvents();
        // g_map is shared by all generations; tiles left from the last one would upset the tile
        // count below.
        g_map.clean();
        startServer(p);
        // Logs in through g_game rather than the fixture, so the fixture's protocol stays null and
        // g_game runs the session.
        g_game.loginWorld(p.has(2) ? "account" : "1234567", "secret", "World", "127.0.0.1",
                          static_cast<uint16_t>(server->port()), "Player", "", "session", "");
        ASSERT_TRUE(pollNetworkUntil([&] {
            const std::vector<std::string> seen = events();
            // Stops at the last event of a good login, or at any event starting with onConnection,
            // so that a failed connection ends the wait early.
            return !seen.empty() && (seen.back() == "onMapDescription" || seen.back().rfind("onConnection", 0) == 0);
        }));
        std::vector<std::string> expected = {"onLogin"};
        if (p.has(35))
            expected.push_back("onPendingGame");
        // With feature 35 the player is still pending when onEnterGame runs, so the flag reads
        // true and onPendingGame comes first; without it the flag is false.
        expected.insert(expected.end(), {std::string("onEnterGame:") + (p.has(35) ? "true" : "false"), "onGameStart",
                                         "onTeleport:100 100 7", "onMapKnown", "onMapDescription"});
        EXPECT_EQ(events(), expected);
        if (p.has(35)) {
            // The pending game asked to enter with exactly one byte.
            const std::optional<std::string> enter = server->waitForOpcode(0x0F, 0, std::chrono::milliseconds(0));
            ASSERT_TRUE(enter);
            EXPECT_EQ(*enter, "\x0F");
        }

        const LocalPlayerPtr player = g_game.getLocalPlayer();
        ASSERT_TRUE(player);
        EXPECT_EQ(player->getId(), server->options().world.playerId);
        EXPECT_FALSE(player->isPendingGame());
        EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
        EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
        const TilePtr& tile = g_map.getTile(Position(100, 100, 7));
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->getTopCreature(), player);
        // The map description covers 18 by 14 tiles, so floor 7 must hold exactly 252.
        EXPECT_EQ(g_map.getTiles(7).size(), 18u * 14u);
        EXPECT_TRUE(g_game.isOnline());
        // Ends the session held by g_game before its server is destroyed and the next generation
        // logs in.
        g_game.processDisconnect();
        server.reset();
    }
}

// After the login the world changes: the server sends the player's health
// and outfit, a world light, statistics and skills, a talk, a text message
// with a number and an effect; the scripts hear each and g_map shows them.
TEST_F(ProtocolLogin, TheWorldsChangesAfterTheLoginReachTheScriptsAndTheMap)
{
    useTestKey();
    recordEvents({"onTextMessage", "onLoginError", "onConnectionError"});
    ASSERT_TRUE(run("g_game.onTalk = function(name, level, mode, text) record('onTalk', name, mode, text) end\n"
                    "g_game.onWorldLightChange = function(light) record('onWorldLightChange', light.intensity, light.color) end"));
    const GameWireProfile p = profile(1098, {2});
    startServer(p, [](FakeGameServer& s, const FakeLogin& login) {
        // The normal login answer has to come first: the changes below name the player's id and
        // position, which mean nothing to the client before it has entered.
        s.answerLogin(login);
        const uint32_t id = s.options().world.playerId;
        WireOutfit outfit;
        outfit.lookType = 2;
        // The changes are gathered in one builder and leave as a single message, so they are
        // handled in the order written here.
        GameMessageBuilder out = s.builder();
        out.opcode(0x8C).u32(id).u8(50);
        out.opcode(0x8E).u32(id).outfit(outfit);
        out.opcode(0x82).u8(40).u8(12);
        // The health of 150 out of 200 is separate from the 50 percent sent above; the checks
        // expect both to be kept as sent.
        out.opcode(0xA0).u16(150).u16(200).u16(12345).u32(5000).u8(8).u8(40).u16(30).u16(60).u8(3).u8(0).u16(0).u8(0);
        out.opcode(0xA1);
        // Seven skills, each a level and a zero byte. The levels run from 10 to 16, so the last
        // one, skill 6, must read 16 below.
        for (int skill = 0; skill < 7; ++skill)
            out.u8(uint8_t(10 + skill)).u8(0);
        out.opcode(0xAA).string("Player").u8(1).position({100, 100, 7}).string("hello");
        // The mode goes out as 23 and reaches the script as 21. The first number, 30, becomes an
        // animated text on the map, while the second is 0 and adds none.
        out.opcode(0xB4).u8(23).position({100, 100, 7}).u32(0).u8(0).u32(30).u8(20).string("hit");
        out.opcode(0x83).position({100, 100, 7}).u8(3);
        s.send(out.take());
    });
    g_game.loginWorld("account", "secret", "World", "127.0.0.1", static_cast<uint16_t>(server->port()), "Player", "",
                      "", "");
    ASSERT_TRUE(pollNetworkUntil([&] {
        const std::vector<std::string> seen = events();
        // Searches the whole list rather than its last entry, since another event may follow the
        // text; a connection event ends the wait as well.
        return std::find(seen.begin(), seen.end(), "onTextMessage:21,hit") != seen.end() ||
               (!seen.empty() && seen.back().rfind("onConnection", 0) == 0);
    }));
    // Runs what is waiting in the text dispatcher before the results are compared.
    g_textDispatcher.poll();
    // The order is that of the message. Health, outfit, statistics, skills and the effect are not
    // recorded here and are checked on the player and the map instead.
    EXPECT_EQ(events(), (std::vector<std::string>{"onWorldLightChange:40,12",
                                                  "onTalk:Player,1,hello", "onTextMessage:21,hit"}));
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->getHealthPercent(), 50);
    EXPECT_EQ(player->getOutfit().getId(), 2);
    EXPECT_EQ(player->getHealth(), 150u);
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(6)), 16);
    EXPECT_EQ(g_map.getLight(), (Light{40, 12}));
    // Exactly one, from the number 30 of the text message.
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "30");
    const TilePtr& tile = g_map.getTile(Position(100, 100, 7));
    ASSERT_TRUE(tile);
    // One effect on the player's own tile, with the id 3 that was sent.
    ASSERT_EQ(tile->getEffects().size(), 1u);
    EXPECT_EQ(tile->getEffects()[0]->getId(), 3u);
}
