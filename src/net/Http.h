#pragma once

#include "net/HttpResult.h"
#include "net/HttpSession.h"
#include "net/IoContextWorker.h"
#include "net/WebsocketSession.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The scripts' HTTP and WebSocket client (g_http). Every operation returns an
// id at once; the work runs on a worker thread of its own over its own I/O
// context, and progress and results reach the scripts as callbacks on the
// Lua table g_http, posted to g_dispatcher.
//
// Threads: the Lua thread calls the operations and owns the settings and the
// id counter; each operation takes a copy of the settings with it. The worker
// owns `operations`, `websockets` and every session. init and terminate
// belong to the main thread. getFile may be called from any thread (the
// finished downloads are kept under a mutex).
class Http
{
public:
    Http();
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts the worker thread (again after a terminate).
    void init();
    // Ends every session at once and joins the worker; reports that come
    // later are dropped.
    void terminate();
    bool isWorking() const { return m_working; }

    void setUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }
    void setEnableTimeOutOnReadWrite(bool enable) { m_enableTimeOutOnReadWrite = enable; }
    void addCustomHeader(const std::string& name, const std::string& value) { m_customHeaders[name] = value; }

    int get(const std::string& url, int timeout);
    int post(const std::string& url, const std::string& data, int timeout, bool isJson, bool checkContentLength);
    int download(const std::string& url, const std::string& path, int timeout);
    int ws(const std::string& url, int timeout);
    bool wsSend(int operationId, const std::string& message);
    bool cancel(int operationId);

    // The finished download stored under path (one leading "/" dropped), or
    // an empty pointer.
    HttpResultPtr getFile(std::string_view path);

    // Limits of every later response and WebSocket message.
    void setResponseLimits(HttpResponseReader::Limits limits) { m_limits = limits; }

    asio::io_context& ioContext() { return m_worker->ioContext(); }

private:
    enum class Kind { Get, Post, Download };
    struct Settings
    {
        std::string userAgent;
        bool enableTimeOutOnReadWrite;
        HttpHeaders customHeaders;
        HttpResponseReader::Limits limits;
    };

    int nextId();
    Settings settings() const;
    void startHttp(Kind kind, int id, std::string url, std::string postData, std::string path, int timeout,
                   bool isJson, bool checkContentLength, Settings settings);
    void startWs(int id, std::string url, int timeout, Settings settings);
    std::shared_ptr<asio::ssl::context> tlsContextFor(const std::string& url);
    void postTask(std::function<void()> task);
    void closeAll();

    std::atomic<bool> m_working{false};
    bool m_enableTimeOutOnReadWrite = false;
    int32_t m_nextOperationId = 1;
    std::unique_ptr<IoContextWorker> m_worker;
    // Worker thread only.
    absl::flat_hash_map<int, HttpResultPtr> m_operations;
    absl::flat_hash_map<int, WebsocketSessionPtr> m_websockets;
    std::shared_ptr<asio::ssl::context> m_tlsContext;

    // Finished downloads; events that store into it hold it, so an event
    // that runs late never reaches a client that is gone.
    struct Downloads
    {
        std::mutex mutex;
        absl::flat_hash_map<std::string, HttpResultPtr> files;
    };
    std::shared_ptr<Downloads> m_downloads = std::make_shared<Downloads>();
    std::string m_userAgent = "Mozilla/5.0";
    HttpHeaders m_customHeaders;
    HttpResponseReader::Limits m_limits;
};

extern Http g_http;
