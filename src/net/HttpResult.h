#pragma once

#include <cstdint>
#include <memory>
#include <string>

class HttpSession;

// The outcome of one operation of the scripts' HTTP client, shared by the
// client, its session and the events that report it to the scripts. The
// worker thread writes it until the final report (finished set); after that
// it is only read, and a finished download keeps its body in `response` for
// the life of the process.
struct HttpResult
{
    std::string url;
    int32_t operationId = 0;
    // Body bytes still expected after the head: the Content-Length minus the
    // body bytes that came with the head (0 without a Content-Length).
    int32_t size = 0;
    int32_t progress = 0; // percent of size read so far
    int32_t speed = 0; // bytes per millisecond since the previous report
    bool finished = false;
    bool canceled = false;
    std::string postData;
    std::string response;
    std::string error;
    std::weak_ptr<HttpSession> session;
};
using HttpResultPtr = std::shared_ptr<HttpResult>;
