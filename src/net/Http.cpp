/*
 * Turns script calls into worker tasks and session reports into Lua callbacks. A call draws an id,
 * copies the settings, posts a task and returns; on the worker, startHttp or startWs builds a
 * result record, a report callback and a session, and files them under the id before the session
 * starts. The report posts events to g_dispatcher and, when the operation ends, erases the id.
 * cancel, wsSend and closeAll find sessions through those same maps, so they run on the worker
 * too.
 */
#include "net/Http.h"

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/StartupOrder.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "core/Crypt.h"

#include <asio/post.hpp>

#include <future>

Http g_http ZANTOR_STARTUP(Http);

namespace {

// A time-out of 0 (also a missing Lua argument) means 5 seconds.
constexpr size_t MaxWebsocketMessage = 16 * 1024 * 1024;

int effectiveTimeout(int timeout) { return timeout == 0 ? 5 : timeout; }

// A type outside the four cases gives null, and startWs then makes no Lua call for it.
const char* websocketField(WebsocketCallbackType type)
{
    switch (type) {
        case WEBSOCKET_OPEN: return "onWsOpen";
        case WEBSOCKET_MESSAGE: return "onWsMessage";
        case WEBSOCKET_ERROR: return "onWsError";
        case WEBSOCKET_CLOSE: return "onWsClose";
    }
    return nullptr;
}

} // namespace

Http::Http() : m_worker(std::make_unique<IoContextWorker>()) {}

Http::~Http() { terminate(); }

void Http::init()
{
    if (m_working)
        return;
    // terminate destroys the worker, so a restart needs a new one; the first init uses the one
    // from the constructor.
    if (!m_worker)
        m_worker = std::make_unique<IoContextWorker>();
    m_working = true;
    m_worker->start();
}

void Http::terminate()
{
    if (!m_working.exchange(false))
        return;
    // The closes run on the worker, which owns the sessions; the marker
    // posted after them runs once the completions the closes caused have run.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> closed = done->get_future();
    // std::function needs a copyable callable and a promise can only be moved, hence the shared
    // pointer. It also keeps the promise alive for the marker when the wait below gives up first.
    postTask([this, done] {
        closeAll();
        asio::post(m_worker->ioContext(), [done] { done->set_value(); });
    });
    closed.wait_for(std::chrono::seconds(2));
    // The maps belong to the worker, so its thread must have ended before this thread clears them.
    m_worker->stop();
    // What the worker had not run yet goes with its context.
    m_operations.clear();
    m_websockets.clear();
    m_worker.reset();
    m_tlsContext.reset();
}

void Http::closeAll()
{
    for (auto& [id, session] : m_websockets)
        session->abort();
    for (auto& [id, result] : m_operations)
        if (auto session = result->session.lock())
            session->close();
    m_websockets.clear();
    m_operations.clear();
}

void Http::postTask(std::function<void()> task)
{
    // After terminate nothing runs any more.
    if (m_worker)
        asio::post(m_worker->ioContext(), std::move(task));
}

// HTTP and WebSocket operations draw from one counter, so cancel can look an id up in both maps
// without mixing two operations.
int Http::nextId() { return m_nextOperationId++; }

Http::Settings Http::settings() const
{
    return {m_userAgent, m_enableTimeOutOnReadWrite, m_customHeaders, m_limits};
}

int Http::get(const std::string& url, int timeout)
{
    const int id = nextId();
    postTask([this, id, url, timeout = effectiveTimeout(timeout), s = settings()] {
        startHttp(Kind::Get, id, url, {}, {}, timeout, false, true, s);
    });
    return id;
}

int Http::post(const std::string& url, const std::string& data, int timeout, bool isJson, bool checkContentLength)
{
    // Refused before an id is drawn: the caller gets -1 and no callback follows.
    if (data.empty()) {
        g_logger.error(stdext::format_string("Invalid post request for %s, empty data, use get instead", url));
        return -1;
    }
    const int id = nextId();
    postTask([this, id, url, data, timeout = effectiveTimeout(timeout), isJson, checkContentLength, s = settings()] {
        startHttp(Kind::Post, id, url, data, {}, timeout, isJson, checkContentLength, s);
    });
    return id;
}

int Http::download(const std::string& url, const std::string& path, int timeout)
{
    const int id = nextId();
    postTask([this, id, url, path, timeout = effectiveTimeout(timeout), s = settings()] {
        startHttp(Kind::Download, id, url, {}, path, timeout, false, true, s);
    });
    return id;
}

int Http::ws(const std::string& url, int timeout)
{
    const int id = nextId();
    postTask([this, id, url, timeout = effectiveTimeout(timeout), s = settings()] { startWs(id, url, timeout, s); });
    return id;
}

// True means queued, not sent. A message sent right after ws still finds its session, because the
// worker runs tasks in the order they were posted; for an unknown or ended id it is dropped.
bool Http::wsSend(int operationId, const std::string& message)
{
    postTask([this, operationId, message] {
        auto it = m_websockets.find(operationId);
        if (it != m_websockets.end())
            it->second->send(message);
    });
    return true;
}

bool Http::cancel(int operationId)
{
    postTask([this, operationId] {
        if (auto it = m_websockets.find(operationId); it != m_websockets.end()) {
            // The close report may erase the entry while the session runs.
            WebsocketSessionPtr session = it->second;
            session->close();
        }
        // A WebSocket id is filed in both maps, and the close above may already have erased it
        // here, so this lookup has to come after it.
        if (auto it = m_operations.find(operationId); it != m_operations.end() && !it->second->canceled)
            if (auto session = it->second->session.lock())
                session->close();
    });
    return true;
}

// "/a/b.png" and "a/b.png" find the same entry, while "//a" looks for "/a". The caller shares
// ownership of the record, which stays valid when a later download replaces the entry.
HttpResultPtr Http::getFile(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::lock_guard lock(m_downloads->mutex);
    auto it = m_downloads->files.find(std::string(path));
    return it == m_downloads->files.end() ? nullptr : it->second;
}

// Gives null for a URL without TLS. It runs on the worker, so the cached pointer needs no lock.
std::shared_ptr<asio::ssl::context> Http::tlsContextFor(const std::string& url)
{
    if (!HttpTransport::usesTls(stdext::parseURI(url)))
        return nullptr;
    // One context for all sessions: the trust store is read once.
    if (!m_tlsContext)
        m_tlsContext = HttpTransport::makeClientContext();
    return m_tlsContext;
}

void Http::startHttp(Kind kind, int id, std::string url, std::string postData, std::string path, int timeout,
                     bool isJson, bool checkContentLength, Settings s)
{
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = id;
    result->postData = std::move(postData);
    // Filed before the start: an operation that ended inside start would otherwise be erased first
    // and filed afterwards, and its entry would stay.
    m_operations[id] = result;

    auto report = [this, kind, path = std::move(path)](const HttpResultPtr& r) {
        if (!r->finished) {
            // Progress travels as values: the worker goes on writing the record.
            const int id = r->operationId;
            const int progress = r->progress;
            const int speed = r->speed;
            std::string url = r->url;
            g_dispatcher.addEvent([kind, id, url = std::move(url), progress, speed] {
                if (kind == Kind::Download)
                    g_luaInterface.callGlobalField("g_http", "onDownloadProgress", id, url, progress, speed);
                else
                    g_luaInterface.callGlobalField("g_http", kind == Kind::Get ? "onGetProgress" : "onPostProgress",
                                                   id, url, progress);
            });
            return;
        }
        // A finished record is no longer written: the event reads it.
        if (kind == Kind::Download) {
            std::string checksum = Crypt::crc32(r->response);
            g_dispatcher.addEvent([downloads = m_downloads, r, path, checksum = std::move(checksum)] {
                // A failed download is not stored and leaves an earlier file under the same path
                // in place; onDownload is called either way.
                if (r->error.empty()) {
                    // The key must be formed as in getFile. The lock ends with this block, before
                    // the Lua call, so onDownload may call getFile without waiting on a mutex its
                    // own thread holds.
                    std::string key = !path.empty() && path.front() == '/' ? path.substr(1) : path;
                    std::lock_guard lock(downloads->mutex);
                    downloads->files[std::move(key)] = r;
                }
                g_luaInterface.callGlobalField("g_http", "onDownload", r->operationId, r->url, r->error, path, checksum);
            });
        } else {
            g_dispatcher.addEvent([kind, r] {
                g_luaInterface.callGlobalField("g_http", kind == Kind::Get ? "onGet" : "onPost", r->operationId, r->url,
                                               r->error, r->response);
            });
        }
        m_operations.erase(r->operationId);
    };

    auto session = std::make_shared<HttpSession>(m_worker->ioContext(), url, s.userAgent, s.enableTimeOutOnReadWrite,
                                                 s.customHeaders, timeout, isJson, checkContentLength, result,
                                                 std::move(report), tlsContextFor(url), s.limits);
    // This link is weak, so the record does not keep the session alive; cancel and closeAll reach
    // the session through it.
    result->session = session;
    session->start();
}

void Http::startWs(int id, std::string url, int timeout, Settings s)
{
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = id;
    m_operations[id] = result;

    auto report = [this, id](WebsocketCallbackType type, std::string message) {
        g_dispatcher.addEvent([id, type, message = std::move(message)] {
            if (const char* field = websocketField(type))
                g_luaInterface.callGlobalField("g_http", field, id, message);
        });
        // A session that reported its end is done: nothing keeps it.
        if (type == WEBSOCKET_CLOSE || type == WEBSOCKET_ERROR) {
            m_websockets.erase(id);
            m_operations.erase(id);
        }
    };
    // The smaller limit wins: the default body limit of 256 MiB gives 16 MiB per message, a body
    // limit of 1 MiB gives 1 MiB.
    auto session = std::make_shared<WebsocketSession>(m_worker->ioContext(), url, s.userAgent,
                                                      s.enableTimeOutOnReadWrite, timeout, result, std::move(report),
                                                      tlsContextFor(url),
                                                      std::min<size_t>(s.limits.maxBodyBytes, MaxWebsocketMessage));
    m_websockets[id] = session;
    session->start();
}
