#include "net/LoginHttp.h"

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ThreadPool.h"
#include "lua/LuaInterface.h"
#include "net/TlsTrust.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using json = nlohmann::json;

constexpr const char* UnknownError =
    "Unknown error.\nCheck: \n-Enable Http login\n-Check Apache\n-Check login.php\n-check port 80/8080\n-Check Cloudflare";
constexpr int MaxJsonDepth = 128;

struct TooDeep : std::exception
{
};

// Parses with exceptions; nesting beyond MaxJsonDepth is refused, so no
// answer can exhaust the stack of the serializer.
json parseJson(const std::string& text)
{
    return json::parse(text, [](int depth, json::parse_event_t, json&) {
        if (depth > MaxJsonDepth)
            throw TooDeep();
        return true;
    });
}

// The compact text of a value; bytes that are not UTF-8 become U+FFFD
// instead of failing the whole answer.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool isSecretName(std::string name)
{
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"password", "session", "token", "secret", "authorization", "cookie"})
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}

void maskValues(json& value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isSecretName(it.key()))
                it.value() = "***";
            else
                maskValues(it.value());
        }
    } else if (value.is_array()) {
        for (json& item : value)
            maskValues(item);
    }
}

std::string traceHeaders(const httplib::Headers& headers)
{
    std::string text;
    for (const auto& [name, value] : headers)
        text += name + "\t" + (isSecretName(name) ? std::string("***") : value) + "\n";
    return text;
}

// The library's text for the request's error; a request that got an answer
// reads "Success (no error)" whatever the library's version calls it.
std::string errorText(httplib::Error error)
{
    return error == httplib::Error::Success ? "Success (no error)" : httplib::to_string(error);
}

void writeOut(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

std::string LoginHttp::requestBody(const std::string& email, const std::string& password)
{
    json body = {{"email", email}, {"password", password}, {"stayloggedin", true}, {"type", "login"}};
    return compact(body);
}

std::string LoginHttp::maskSecrets(const std::string& text)
{
    try {
        json value = parseJson(text);
        maskValues(value);
        return compact(value);
    } catch (...) {
        return text;
    }
}

std::optional<LoginHttp::Answer> LoginHttp::parseAnswer(const std::string& body)
{
    json value;
    try {
        value = parseJson(body);
    } catch (...) {
        g_logger.info("Failed to parse json response");
        return std::nullopt;
    }
    if (value.is_object() && value.contains("errorMessage"))
        return std::nullopt;
    if (!value.is_object() || !value.contains("session")) {
        g_logger.info("No session data");
        return std::nullopt;
    }
    Answer answer;
    const json& playdata = value.contains("playdata") ? value["playdata"] : json();
    answer.characters = playdata.is_object() && playdata.contains("characters") ? compact(playdata["characters"]) : "{}";
    answer.worlds = playdata.is_object() && playdata.contains("worlds") ? compact(playdata["worlds"]) : "{}";
    answer.session = compact(value["session"]);
    return answer;
}

void LoginHttp::store(const Answer& answer)
{
    std::lock_guard lock(m_mutex);
    m_characters = answer.characters;
    m_worlds = answer.worlds;
    m_session = answer.session;
}

bool LoginHttp::parseLoginResponse(const std::string& body)
{
    const auto answer = parseAnswer(body);
    if (answer)
        store(*answer);
    return answer.has_value();
}

LoginHttp::Answer LoginHttp::lastAnswer() const
{
    std::lock_guard lock(m_mutex);
    return {m_session, m_worlds, m_characters};
}

httplib::Result LoginHttp::login(bool tls, const std::string& host, const std::string& path, uint16_t port,
                                 const std::string& email, const std::string& password, std::optional<Answer>* answer)
{
    std::unique_ptr<httplib::ClientImpl> client;
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLClient>(host, port);
        ssl->enable_server_certificate_verification(true);
        // The system's roots plus the optional "cacert.pem" bundle; the
        // client checks the chain and the host name.
        ssl->set_ca_cert_store(tlstrust::makeStore());
        client = std::move(ssl);
    } else {
        client = std::make_unique<httplib::ClientImpl>(host, port);
    }
    client->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::string text = "======= LOG ======= \n-- REQUEST --\n";
        text += request.method + "\n" + request.path + "\n" + maskSecrets(request.body) + "\n";
        text += traceHeaders(request.headers);
        text += "-- RESPONSE --\n";
        text += response.version + "\n" + std::to_string(response.status) + "\n" + response.reason + "\n";
        text += maskSecrets(response.body) + "\n" + response.location + "\n";
        text += traceHeaders(response.headers);
        text += "========= \n";
        writeOut(text);
    });

    const httplib::Headers headers = {{"User-Agent", "Mozilla/5.0"}};
    httplib::Result result = client->Post(path, headers, requestBody(email, password), "application/json");

    const std::string scheme = tls ? "HTTPS" : "HTTP";
    if (!result)
        writeOut(scheme + " error: unknown\n");
    else if (result->status == 200)
        writeOut(scheme + " status: " + errorText(result.error()) + "\n");
    else
        writeOut(scheme + " error: " + errorText(result.error()) + "\n");

    if (result && result->status == 200) {
        auto parsed = parseAnswer(result->body);
        if (parsed)
            store(*parsed);
        else
            result->status = -1;
        if (answer)
            *answer = std::move(parsed);
    }
    return result;
}

httplib::Result LoginHttp::loginHttpsJson(const std::string& host, const std::string& path, uint16_t port,
                                          const std::string& email, const std::string& password)
{
    return login(true, host, path, port, email, password, nullptr);
}

httplib::Result LoginHttp::loginHttpJson(const std::string& host, const std::string& path, uint16_t port,
                                         const std::string& email, const std::string& password)
{
    return login(false, host, path, port, email, password, nullptr);
}

void LoginHttp::httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                          const std::string& password, int requestId, bool httpFallback)
{
    auto self = std::static_pointer_cast<LoginHttp>(asLuaObject());
    g_threadPool.detachTask([self, host, path, port, email, password, requestId, httpFallback] {
        try {
            // The flag chooses plain HTTP outright; an HTTPS failure is
            // never retried without TLS.
            std::optional<Answer> answer;
            httplib::Result result = self->login(!httpFallback, host, path, port, email, password, &answer);

            if (result && result->status == 200 && answer) {
                g_dispatcher.addEvent([requestId, answer = std::move(*answer)] {
                    g_luaInterface.callGlobalField("EnterGame", "loginSuccess", requestId, answer.session,
                                                   answer.worlds, answer.characters);
                });
                return;
            }

            std::string message = UnknownError;
            int status = -1;
            if (result) {
                status = result->status;
                try {
                    const json value = parseJson(result->body);
                    if (!value.is_object() || !value.contains("errorMessage"))
                        message = "Unexpected JSON format.";
                    else if (value["errorMessage"].is_string())
                        message = value["errorMessage"].get<std::string>();
                    else
                        message = errorText(result.error());
                } catch (...) {
                    message = errorText(result.error());
                }
            }
            g_dispatcher.addEvent([requestId, message = std::move(message), status] {
                g_luaInterface.callGlobalField("EnterGame", "loginFailed", requestId, message, status);
            });
        } catch (const std::exception& e) {
            g_logger.error(std::string("LoginHttp: ") + e.what());
            g_dispatcher.addEvent([requestId] {
                g_luaInterface.callGlobalField("EnterGame", "loginFailed", requestId, std::string(UnknownError), -1);
            });
        }
    });
}
