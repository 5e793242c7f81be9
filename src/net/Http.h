#pragma once

#include "net/IoContextWorker.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// The outcome of one HTTP operation; a finished download keeps its body in
// `response` for the life of the process.
struct HttpResult
{
    std::string url;
    int32_t operationId = 0;
    int32_t size = 0;
    int32_t progress = 0;
    int32_t speed = 0;
    bool finished = false;
    bool canceled = false;
    std::string postData;
    std::string response;
    std::string error;
};
using HttpResultPtr = std::shared_ptr<HttpResult>;

// The scripts' HTTP and WebSocket client. Its operations run on a worker
// thread of its own (started by init, joined by terminate) over its own I/O
// context; results reach the scripts through g_dispatcher.
class Http
{
public:
    Http() = default;
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    void init() { m_worker.start(); }
    void terminate() { m_worker.stop(); }
    bool isWorking() const { return m_worker.isWorking(); }

    // The finished download stored under `path` (one leading "/" dropped), or
    // an empty pointer.
    HttpResultPtr getFile(std::string_view path);

    // Stores a finished, error-free download under `path`.
    void addDownloadedFile(std::string path, HttpResultPtr result);

    asio::io_context& ioContext() { return m_worker.ioContext(); }

private:
    IoContextWorker m_worker;
    std::mutex m_downloadsMutex;
    std::unordered_map<std::string, HttpResultPtr> m_downloadFiles;
    std::string m_userAgent = "Mozilla/5.0";
};

extern Http g_http;
