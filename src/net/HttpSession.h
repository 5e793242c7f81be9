#pragma once

#include "net/HttpResponseReader.h"
#include "net/HttpResult.h"
#include "net/HttpTransport.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

using HttpHeaders = std::map<std::string, std::string>;

// One HTTP/1.1 request of the scripts' HTTP client: resolves, connects (TLS
// for https), writes the request, reads the response and reports progress
// (at most every 100 ms) and exactly one final report through its callback.
// A body shorter than its Content-Length, a broken chunked body or one beyond
// the reader's limits is an error, never a success. The time limit covers the
// way to the response head, then each wait for the next bytes of the body. Shared-owned; every
// pending operation holds it. Runs on the client's worker thread only, start
// and close included.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    using Callback = std::function<void(const HttpResultPtr&)>;

    // tls: the client context to use when the URL asks for TLS (null: one
    // is made for this session when needed).
    HttpSession(asio::io_context& io, std::string url, std::string userAgent, bool enableTimeOutOnReadWrite,
                HttpHeaders customHeaders, int timeout, bool isJson, bool checkContentLength, HttpResultPtr result,
                Callback callback, std::shared_ptr<asio::ssl::context> tls = nullptr,
                HttpResponseReader::Limits limits = {});

    void start();
    // Cancels the request on behalf of the client: the result is marked
    // canceled and the pending step ends with its error report.
    void close();

    // The request bytes for a URL's host and path.
    static std::string buildRequest(const std::string& domain, const std::string& query, const std::string& userAgent,
                                    const HttpHeaders& headers, const std::string& postData, bool isJson);

    // The most memory the response has held at once.
    size_t peakResponseBytes() const { return m_reader.peakBytes(); }

private:
    void onConnected();
    void sendRequest();
    void readMore();
    void onRead(const std::error_code& ec, size_t n);
    void onHead();
    void reportProgress();
    void complete();
    void fail(const std::string& text);
    void armTimeout();
    // What the time limit found missing: the head, or any byte for a while.
    std::string describeTimeout() const;
    int64_t nowMs() const;

    asio::io_context& m_io;
    std::string m_url;
    std::string m_userAgent;
    bool m_enableTimeOutOnReadWrite;
    HttpHeaders m_customHeaders;
    int m_timeout;
    bool m_isJson;
    bool m_checkContentLength;
    HttpResultPtr m_result;
    Callback m_callback;
    std::shared_ptr<asio::ssl::context> m_tlsContext;
    stdext::ParsedURI m_uri;
    std::unique_ptr<HttpTransport> m_transport;
    std::string m_request;
    HttpResponseReader m_reader;
    bool m_headDone = false;
    bool m_reported = false;
    int64_t m_totalBytes = 0;
    int64_t m_windowBytes = 0;
    int64_t m_nextProgressMs;
};
using HttpSessionPtr = std::shared_ptr<HttpSession>;
