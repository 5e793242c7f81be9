/*
 * Answers login POSTs from a fixed list of accounts and keeps the request bodies for a test to
 * inspect. The constructor registers one handler on the HTTPS server; it logs the body, compares
 * e-mail and password, and replies with text the static builders assemble. Handlers run on the
 * server's threads, so the request log is guarded by m_mutex, while the accounts stay unchanged
 * after construction and are read without it.
 */
#include "support/FakeLoginService.h"

#include <nlohmann/json.hpp>

namespace testsupport {

using json = nlohmann::json;

FakeLoginService::FakeLoginService(HttpsTestServer& server, std::vector<FakeAccount> accounts, std::string path)
    : m_accounts(std::move(accounts))
{
    // The handler keeps a bare this, so the service must outlive the last request the server
    // handles.
    server.server().Post(path, [this](const httplib::Request& request, httplib::Response& response) {
        {
            // Logged before parsing, so requests() also shows bodies that are malformed or
            // refused.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.body);
        }
        // With exceptions off, bad JSON gives a discarded value that is not an object, so the
        // request goes on to the comparison below instead of throwing.
        const json body = json::parse(request.body, nullptr, false);
        // A missing or non-string member reads as empty text.
        const auto text = [&](const char* key) {
            return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                                                   : std::string();
        };
        for (const FakeAccount& account : m_accounts) {
            if (account.email == text("email") && account.password == text("password")) {
                response.status = 200;
                response.set_content(answer(account), "application/json");
                return;
            }
        }
        response.status = 401;
        response.set_content(R"({"errorMessage":"Account email or password is not correct."})",
                             "application/json");
    });
}

std::string FakeLoginService::sessionOf(const FakeAccount& account) { return "session-of-" + account.name; }

std::string FakeLoginService::worldJson(const FakeWorld& world)
{
    json object = {{"id", world.id},
                   {"name", world.name},
                   {"previewstate", 0},
                   {"location", world.location},
                   {"pvptype", world.pvpType},
                   {"anticheatprotection", false}};
    // BothPairs sets both flags, so the same host and port appear under the protected and the
    // unprotected names; PlainPair sets neither and uses the names without a suffix.
    const bool protectedPair = world.address == FakeWorld::Address::BothPairs ||
                               world.address == FakeWorld::Address::ProtectedOnly;
    const bool unprotectedPair = world.address == FakeWorld::Address::BothPairs ||
                                 world.address == FakeWorld::Address::UnprotectedOnly;
    if (protectedPair) {
        object["externaladdressprotected"] = world.host;
        object["externalportprotected"] = world.port;
    }
    if (unprotectedPair) {
        object["externaladdressunprotected"] = world.host;
        object["externalportunprotected"] = world.port;
    }
    if (world.address == FakeWorld::Address::PlainPair) {
        object["externaladdress"] = world.host;
        object["externalport"] = world.port;
    }
    return object.dump();
}

std::string FakeLoginService::characterJson(const FakeCharacter& character)
{
    const json object = {{"worldid", character.worldId},     {"name", character.name},
                         {"ismale", character.male},         {"tutorial", false},
                         {"level", character.level},         {"vocation", character.vocation},
                         {"outfitid", 128},                  {"headcolor", 78},
                         {"torsocolor", 69},                 {"legscolor", 58},
                         {"detailcolor", 76},                {"addonsflags", 0},
                         {"ishidden", character.hidden},     {"ismaincharacter", character.main},
                         {"dailyrewardstate", 0},            {"lastlogin", character.lastLogin}};
    return object.dump();
}

std::string FakeLoginService::answer(const FakeAccount& account)
{
    std::string worlds, characters;
    for (const FakeWorld& world : account.worlds)
        worlds += (worlds.empty() ? "" : ",") + worldJson(world);
    for (const FakeCharacter& character : account.characters)
        characters += (characters.empty() ? "" : ",") + characterJson(character);
    // Worlds and characters are already JSON text and go in as they are, while the session is a
    // raw string that dump() quotes and escapes. An account without worlds yields an empty array.
    return R"({"session":)" + json(sessionOf(account)).dump() + R"(,"playdata":{"worlds":[)" + worlds +
           R"(],"characters":[)" + characters + "]}}";
}

std::vector<std::string> FakeLoginService::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace testsupport
