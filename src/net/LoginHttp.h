#pragma once

#include "lua/LuaObject.h"

#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// A login through a web service instead of the game's own login protocol:
// posts the e-mail address and password as JSON and reports the outcome to
// the scripts' table EnterGame (loginSuccess or loginFailed, exactly once per
// request). The transport is an explicit choice: HTTPS with the peer
// verified, or plain HTTP only when the scripts ask for it; a failed HTTPS
// attempt is never repeated over plain HTTP.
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

    // The request body; the trace form shows the password masked.
    static std::string requestBody(const std::string& email, const std::string& password);
    // A JSON text with the values of secret members (password, session,
    // token ...) masked; other text is returned as it is.
    static std::string maskSecrets(const std::string& text);

private:
    httplib::Result login(bool tls, const std::string& host, const std::string& path, uint16_t port,
                          const std::string& email, const std::string& password, std::optional<Answer>* answer);
    static std::optional<Answer> parseAnswer(const std::string& body);
    void store(const Answer& answer);

    mutable std::mutex m_mutex;
    std::string m_characters;
    std::string m_worlds;
    std::string m_session;
};
using LoginHttpPtr = std::shared_ptr<LoginHttp>;
