/*
 * Posts a login as JSON, turns the answer into three JSON texts and gives the scripts either those
 * or a failure message. httpLogin registers the request with the watchdog and queues a pool task;
 * login sends it, and parseAnswer decides whether a 200 answer counts. An Attempt travels along
 * and collects what failureMessage needs afterwards. The direct HTTPS and HTTP methods take the
 * same path through login, but block their caller and post no event. Accepted texts are shared
 * through the object under its mutex, while the time limit is one atomic for all objects.
 */
#include "net/LoginHttp.h"

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ThreadPool.h"
#include "lua/LuaInterface.h"
#include "net/SigpipeGuard.h"
#include "net/TlsTrust.h"

#include <nlohmann/json.hpp>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

using json = nlohmann::json;

// The fallback for a failure without a more exact text; httpLogin also starts from it, so an
// exception in the task reports this text with status -1.
constexpr const char* UnknownError =
    "Unknown error.\nCheck: \n-Enable Http login\n-Check Apache\n-Check login.php\n-check port 80/8080\n-Check Cloudflare";
constexpr const char* NoAnswerInTime = "The login service gave no answer in time.";
constexpr const char* TooLarge = "The login service's answer is too large.";
constexpr const char* NotJson = "The login service's answer is not JSON.";
constexpr const char* CertificateExpired = "The login service's certificate has expired or is not valid yet.";
constexpr int MaxJsonDepth = 128;
// The most of a body the trace shows.
constexpr size_t TraceBodyBytes = 4096;

// Atomic because any thread may set it while pool workers read it.
std::atomic<int64_t> s_timeLimitMs{30000};

std::string wrongType(const char* member, const char* expected)
{
    // The caller's text brings its own article: ("worlds", "a list") ends in: "worlds" is not a
    // list.
    return std::string("The login service's answer has a wrong type: \"") + member + "\" is not " + expected + ".";
}

// Thrown from inside the parser's callback; the callers of parseJson catch it together with the
// library's own parse errors.
struct TooDeep : std::exception
{
};

// Parses with exceptions; nesting beyond MaxJsonDepth is refused, so no
// answer can exhaust the stack of the serializer.
json parseJson(const std::string& text)
{
    // The parser calls this as it goes, with the outermost value at depth 0, so the throw ends the
    // parse before deeper levels are built.
    return json::parse(text, [](int depth, json::parse_event_t, json&) {
        if (depth > MaxJsonDepth)
            throw TooDeep();
        // True keeps the value; false would silently drop it from the result instead of refusing
        // the text.
        return true;
    });
}

// The compact text of a value; bytes that are not UTF-8 become U+FFFD
// instead of failing the whole answer.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Matches a part of the name in any letter case, so "sessionKey" and "Set-Cookie" both count as
// secret. The name is taken by value because it is lowered in place.
bool isSecretName(std::string name)
{
    // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
    // may hold.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"password", "session", "token", "secret", "authorization", "cookie"})
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}

// Replaces the whole value under a secret name, whatever its type: {"session":{"id":5}} becomes
// {"session":"***"}. Other objects and arrays are searched recursively, which stays shallow
// because the value came through parseJson's depth limit.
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

// Writes by length, so a zero byte in a body does not cut the text short, and flushes so that the
// trace appears at once.
void writeOut(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

// Each inner pair starts with a string, which makes nlohmann build an object here and not an array
// of arrays.
std::string LoginHttp::requestBody(const std::string& email, const std::string& password)
{
    json body = {{"email", email}, {"password", password}, {"stayloggedin", true}, {"type", "login"}};
    return compact(body);
}

// The text is parsed and written anew, so the result loses its whitespace and has its keys sorted.
// An empty body is not JSON and takes the catch path.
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

std::string LoginHttp::traceBody(const std::string& body)
{
    // Masking has to come before the cut: a shortened JSON text no longer parses, and maskSecrets
    // would return it unmasked.
    std::string text = maskSecrets(body);
    if (text.size() > TraceBodyBytes) {
        // Counted on the masked text and before the resize: 5000 bytes show 4096 and then "[...
        // 904 more bytes]".
        const size_t rest = text.size() - TraceBodyBytes;
        text.resize(TraceBodyBytes);
        text += "[... " + std::to_string(rest) + " more bytes]";
    }
    return text;
}

void LoginHttp::setTimeLimit(std::chrono::milliseconds limit) { s_timeLimitMs = limit.count(); }

std::chrono::milliseconds LoginHttp::timeLimit() { return std::chrono::milliseconds(s_timeLimitMs.load()); }

void LoginHttp::cancelAll() { RequestWatchdog::instance().cancelAll(); }

// Returns the texts only for an object with a session, no errorMessage and lists of the right
// type. `problem` is filled only for a wrong type; after the other refusals it stays as it was,
// and failureMessage finds its words in the body again.
std::optional<LoginHttp::Answer> LoginHttp::parseAnswer(const std::string& body, std::string* problem)
{
    json value;
    try {
        value = parseJson(body);
    } catch (...) {
        g_logger.info("Failed to parse json response");
        return std::nullopt;
    }
    // Comes before the session check, so an answer holding both members is a failure. The member's
    // presence is enough, whatever its value.
    if (value.is_object() && value.contains("errorMessage"))
        return std::nullopt;
    if (!value.is_object() || !value.contains("session")) {
        g_logger.info("No session data");
        return std::nullopt;
    }
    // A list that is something else would be taken as no list at all.
    std::string fault;
    // One branch is a temporary, so the expression yields a copy whose life the reference extends.
    // A missing playdata reads as an empty object and passes the checks below; a null one is
    // refused.
    const json& playdata = value.contains("playdata") ? value["playdata"] : json::object();
    if (!playdata.is_object())
        fault = wrongType("playdata", "an object");
    else if (playdata.contains("characters") && !playdata["characters"].is_array())
        fault = wrongType("characters", "a list");
    else if (playdata.contains("worlds") && !playdata["worlds"].is_array())
        fault = wrongType("worlds", "a list");
    if (!fault.empty()) {
        g_logger.info("LoginHttp: " + fault);
        if (problem)
            *problem = std::move(fault);
        return std::nullopt;
    }
    Answer answer;
    // A missing list becomes "{}", whereas an empty list that was sent stays "[]".
    answer.characters = playdata.contains("characters") ? compact(playdata["characters"]) : "{}";
    answer.worlds = playdata.contains("worlds") ? compact(playdata["worlds"]) : "{}";
    // The session is passed on as JSON text, so a string keeps its quotes.
    answer.session = compact(value["session"]);
    return answer;
}

void LoginHttp::store(const Answer& answer)
{
    // One lock covers all three texts, so a reader never sees parts of two answers; of several
    // parallel logins the last to store wins.
    std::lock_guard lock(m_mutex);
    m_characters = answer.characters;
    m_worlds = answer.worlds;
    m_session = answer.session;
}

// A refused body leaves the texts of the earlier answer in place.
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
    // The order must follow the members of Answer; all three are strings, so a swap would still
    // compile.
    return {m_session, m_worlds, m_characters};
}

// Sends one request and blocks until it has ended. A result without a response means that no
// complete answer came; a 200 answer that parseAnswer refuses comes back with status -1 and its
// body intact. The caller starts and finishes the watchdog entry.
httplib::Result LoginHttp::login(bool tls, const std::string& host, const std::string& path, uint16_t port,
                                 const std::string& email, const std::string& password, Attempt& attempt)
{
    // A request that was ended while still queued stops here, before a connection is opened.
    if (attempt.request->ended())
        return httplib::Result(nullptr, httplib::Error::Canceled);

    // Outlives the client, whose end writes the TLS close too.
    const SigpipeGuard sigpipe;
    std::unique_ptr<httplib::ClientImpl> client;
    BoundedHttpsClient* ssl = nullptr;
    if (tls) {
        auto secure = std::make_unique<BoundedHttpsClient>(host, port, attempt.budget);
        secure->enable_server_certificate_verification(true);
        // The system's roots plus the optional "cacert.pem" bundle; the
        // client checks the chain and the host name.
        secure->set_ca_cert_store(tlstrust::makeStore());
        // Kept beside the owning pointer because the verify result is read through the TLS
        // client's type; it is valid only as long as `client` lives.
        ssl = secure.get();
        client = std::move(secure);
    } else {
        client = std::make_unique<BoundedHttpClient>(host, port, attempt.budget);
    }
    // The watchdog holds the whole request to the limit; the library's own
    // limits per step are no shorter, so the one rule is the deadline.
    const std::chrono::milliseconds limit = timeLimit();
    client->set_connection_timeout(limit);
    client->set_read_timeout(limit);
    client->set_write_timeout(limit);
    // Runs once the socket exists but before it connects, so the watchdog already knows it while
    // the connection is being made.
    client->set_socket_options([request = attempt.request](socket_t socket) {
        httplib::default_socket_options(socket);
        RequestWatchdog::instance().watchSocket(request, socket);
    });
    client->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::string text = "======= LOG ======= \n-- REQUEST --\n";
        text += request.method + "\n" + request.path + "\n" + maskSecrets(request.body) + "\n";
        text += traceHeaders(request.headers);
        text += "-- RESPONSE --\n";
        text += response.version + "\n" + std::to_string(response.status) + "\n" + response.reason + "\n";
        text += traceBody(response.body) + "\n" + response.location + "\n";
        text += traceHeaders(response.headers);
        text += "========= \n";
        writeOut(text);
    });

    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.headers = {{"User-Agent", "Mozilla/5.0"}, {"Content-Type", "application/json"}};
    request.body = requestBody(email, password);
    auto response = std::make_unique<httplib::Response>();
    httplib::Error error = httplib::Error::Success;
    // Both the OpenSSL error queue and errno belong to the thread, and pool threads are reused;
    // clearing them keeps an earlier task's error out of this one's report.
    ERR_clear_error();
    errno = 0;
    const bool received = BoundedHttpClient::send(*client, attempt.budget, request, *response, error);
    // Saved directly after the send, because later calls may overwrite errno.
    const int sendErrno = errno;
    const unsigned long sslError = ERR_peek_error();
    ERR_clear_error();
    if (ssl)
        attempt.verifyResult = ssl->get_openssl_verify_result();
    // The result owns the response; passing null on failure is what makes the `!result` tests
    // work.
    httplib::Result result(received ? std::move(response) : nullptr, error, std::move(request.headers));

    const std::string scheme = tls ? "HTTPS" : "HTTP";
    if (!result) {
        // The reason in the resolver's or OpenSSL's words where the
        // connection failed; in the log file as well as on the output.
        std::string reason = errorText(result.error());
        // The request's own limits are asked first, since the library's error would not tell them
        // from an ordinary broken connection.
        if (attempt.request->timedOut())
            reason = "no answer within " + std::to_string(timeLimit().count() / 1000) + " s";
        else if (attempt.budget.exceeded)
            reason = "the answer is larger than the login allows";
        else
            reason = describeConnectFailure(host, port, result.error(), sendErrno, attempt.verifyResult, sslError);
        g_logger.info(scheme + " error: " + reason);
    }
    else if (result->status == 200)
        writeOut(scheme + " status: " + errorText(result.error()) + "\n");
    else
        writeOut(scheme + " error: " + errorText(result.error()) + "\n");

    // Only a 200 body is parsed here; other answers keep their status, and failureMessage reads
    // their body.
    if (result && result->status == 200) {
        auto parsed = parseAnswer(result->body, &attempt.problem);
        if (parsed)
            store(*parsed);
        else
            result->status = -1;
        // Gives httpLogin this request's own texts; lastAnswer could already hold those of a
        // parallel login.
        attempt.answer = std::move(parsed);
    }
    return result;
}

// Runs a login on the calling thread. The Attempt ends with the call, so on success the caller
// gets the texts from lastAnswer.
httplib::Result LoginHttp::standalone(bool tls, const std::string& host, const std::string& path, uint16_t port,
                                      const std::string& email, const std::string& password)
{
    Attempt attempt;
    attempt.request = RequestWatchdog::instance().start(timeLimit());
    httplib::Result result = login(tls, host, path, port, email, password, attempt);
    RequestWatchdog::instance().finish(attempt.request);
    return result;
}

httplib::Result LoginHttp::loginHttpsJson(const std::string& host, const std::string& path, uint16_t port,
                                          const std::string& email, const std::string& password)
{
    return standalone(true, host, path, port, email, password);
}

httplib::Result LoginHttp::loginHttpJson(const std::string& host, const std::string& path, uint16_t port,
                                         const std::string& email, const std::string& password)
{
    return standalone(false, host, path, port, email, password);
}

// Looks for the cause from the outside in: first why no answer came, then a wrong type noted by
// parseAnswer, and last the service's own errorMessage.
std::string LoginHttp::failureMessage(const httplib::Result& result, const Attempt& attempt, const std::string& host)
{
    if (!result) {
        if (attempt.budget.exceeded)
            return TooLarge;
        if (attempt.request->timedOut())
            return NoAnswerInTime;
        if (result.error() == httplib::Error::SSLServerVerification) {
            // Both of these depend on the date, so they get their own text; other failed checks,
            // such as an unknown issuer, get the general one.
            if (attempt.verifyResult == X509_V_ERR_CERT_HAS_EXPIRED || attempt.verifyResult == X509_V_ERR_CERT_NOT_YET_VALID)
                return CertificateExpired;
            return "The login service's certificate is not trusted for " + host + ".";
        }
        return UnknownError;
    }
    if (!attempt.problem.empty())
        return attempt.problem;
    try {
        // Reached for any status: a 500 answer with {"errorMessage":"Closed"} shows "Closed",
        // while an HTML error page ends in the catch as not JSON.
        const json value = parseJson(result->body);
        if (!value.is_object() || !value.contains("errorMessage"))
            return "Unexpected JSON format.";
        if (!value["errorMessage"].is_string())
            return wrongType("errorMessage", "a text");
        return value["errorMessage"].get<std::string>();
    } catch (...) {
        return NotJson;
    }
}

void LoginHttp::httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                          const std::string& password, int requestId, bool httpFallback)
{
    // This shared pointer goes into the task and keeps the object alive until the request is done.
    auto self = std::static_pointer_cast<LoginHttp>(asLuaObject());
    // Registered now, so that the program's end also ends a request that
    // is still waiting for a pool thread.
    RequestWatchdog::RequestPtr request = RequestWatchdog::instance().start(timeLimit());
    // Everything is captured by value, because the caller's strings may be gone when a worker
    // starts the task.
    g_threadPool.detachBackgroundTask([self, host, path, port, email, password, requestId, httpFallback, request] {
        std::string message = UnknownError;
        int status = -1;
        try {
            // The flag chooses plain HTTP outright; an HTTPS failure is
            // never retried without TLS.
            Attempt attempt;
            attempt.request = request;
            httplib::Result result = self->login(!httpFallback, host, path, port, email, password, attempt);
            RequestWatchdog::instance().finish(request);

            if (result && result->status == 200 && attempt.answer) {
                // The event owns its texts, so it depends neither on this task nor on the object.
                g_dispatcher.addEvent([requestId, answer = std::move(*attempt.answer)] {
                    g_luaInterface.callGlobalField("EnterGame", "loginSuccess", requestId, answer.session,
                                                   answer.worlds, answer.characters);
                });
                return;
            }
            // The scripts get status -1 when no answer came or a 200 body was refused, otherwise
            // the HTTP status, such as 500.
            message = failureMessage(result, attempt, host);
            if (result)
                status = result->status;
        } catch (const std::exception& e) {
            RequestWatchdog::instance().finish(request);
            g_logger.error(std::string("LoginHttp: ") + e.what());
        }
            // Reached after a failure or an exception only, since the success path has returned;
            // this keeps it to one event per request.
            g_dispatcher.addEvent([requestId, message = std::move(message), status] {
            g_luaInterface.callGlobalField("EnterGame", "loginFailed", requestId, message, status);
        });
    });
}
