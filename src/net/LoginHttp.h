#pragma once

#include "lua/LuaObject.h"

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "net/BoundedHttpClient.h"
#include "net/RequestWatchdog.h"

// A login through a web service instead of the game's own login protocol:
// posts the e-mail address and password as JSON and reports the outcome to
// the scripts' table EnterGame (loginSuccess or loginFailed, exactly once per
// request). The transport is an explicit choice: HTTPS with the peer
// verified, or plain HTTP only when the scripts ask for it; a failed HTTPS
// attempt is never repeated over plain HTTP.
//
// A request is bounded: it reads at most the budget's head and body (a
// longer answer is refused as too large), it ends when its time limit is up
// (connecting, the TLS handshake, the request and the answer together), and
// cancelAll ends every request at once when the program ends. A failure
// reaches the scripts in words a player can act on.
//
// Threads: httpLogin runs on the Lua thread and queues the request on the
// thread pool; requests and parsing run on pool workers (several at once on
// one object); the outcome is posted to g_dispatcher with copies of the texts.
class LoginHttp : public LuaObject
{
public:
    // The JSON texts of a successful answer.
    struct Answer
    {
        std::string session;
        std::string worlds;
        std::string characters;
    };

    void httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                   const std::string& password, int requestId, bool httpFallback);

    httplib::Result loginHttpsJson(const std::string& host, const std::string& path, uint16_t port,
                                   const std::string& email, const std::string& password);
    httplib::Result loginHttpJson(const std::string& host, const std::string& path, uint16_t port,
                                  const std::string& email, const std::string& password);

    // Reads an answer into the object's texts; false when it holds no session.
    bool parseLoginResponse(const std::string& body);

    // The texts of the last successful answer.
    Answer lastAnswer() const;

    // The limit on each request, 30 seconds unless changed.
    static void setTimeLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds timeLimit();
    // Ends every request in flight or queued at once (the program's end).
    static void cancelAll();

    // The request body; the trace form shows the password masked.
    static std::string requestBody(const std::string& email, const std::string& password);
    // A JSON text with the values of secret members (password, session,
    // token ...) masked; other text is returned as it is.
    static std::string maskSecrets(const std::string& text);

    // The trace's form of a body: masked, then cut after its first bytes.
    static std::string traceBody(const std::string& body);

private:
    // One request and what the words of its failure depend on.
    struct Attempt
    {
        RequestWatchdog::RequestPtr request;
        HttpReadBudget budget;
        long verifyResult = 0;
        std::optional<Answer> answer;
        // Why a 200 answer was refused, when its shape is at fault.
        std::string problem;
    };

    httplib::Result login(bool tls, const std::string& host, const std::string& path, uint16_t port,
                          const std::string& email, const std::string& password, Attempt& attempt);
    httplib::Result standalone(bool tls, const std::string& host, const std::string& path, uint16_t port,
                               const std::string& email, const std::string& password);
    static std::string failureMessage(const httplib::Result& result, const Attempt& attempt, const std::string& host);
    static std::optional<Answer> parseAnswer(const std::string& body, std::string* problem = nullptr);
    void store(const Answer& answer);

    mutable std::mutex m_mutex;
    std::string m_characters;
    std::string m_worlds;
    std::string m_session;
};
using LoginHttpPtr = std::shared_ptr<LoginHttp>;
