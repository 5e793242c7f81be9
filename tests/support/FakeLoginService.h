#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/FakeAccount.h"
#include "support/HttpsTestServer.h"

namespace testsupport {

// A login web service as players meet it, on an HttpsTestServer: a POST of
// the client's JSON request to the path answers an account's play data in
// the services' own form (the worlds with their address pairs, the
// characters with every member such a service sends, the session as a
// text), or status 401 with an "errorMessage" for an unknown e-mail or a
// wrong password.
class FakeLoginService
{
public:
    FakeLoginService(HttpsTestServer& server, std::vector<FakeAccount> accounts, std::string path = "/login");

    // The session text it answers the account's logins with.
    static std::string sessionOf(const FakeAccount& account);
    // The answer to a good login, and its parts.
    static std::string answer(const FakeAccount& account);
    static std::string worldJson(const FakeWorld& world);
    static std::string characterJson(const FakeCharacter& character);

    // The request bodies received, in order.
    std::vector<std::string> requests() const;

private:
    std::vector<FakeAccount> m_accounts;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

} // namespace testsupport
