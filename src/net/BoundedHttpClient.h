#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>

// What one request may read of its answer, and whether it read too much.
// The head (status line and header fields) and the body are counted apart;
// the body both as delivered (after any content decoding) and as it came on
// the wire (chunk framing included), so neither a long run of header lines, a
// large or endless body, a compression bomb nor endless chunk lines can make
// the request hold more than a small multiple of the caps.
struct HttpReadBudget
{
    size_t headBytes = 64 * 1024;
    size_t bodyBytes = 8 * 1024 * 1024;
    size_t wireBodyBytes = 16 * 1024 * 1024;

    bool inBody = false;
    bool exceeded = false;
};

// Why a request got no answer, in the words the resolver or OpenSSL gave
// where they gave some (for example "could not connect to 127.0.0.1:443:
// Connection refused", or "the TLS handshake with login.example.org:443
// failed: certificate verify failed (certificate has expired)"). Called on
// the thread that sent the request, right after the library reported the
// failure, with errno and the first error of OpenSSL's queue as they were
// then (the queue cleared before the request).
std::string describeConnectFailure(const std::string& host, int port, httplib::Error error, int savedErrno,
                                   long verifyResult, unsigned long sslError);

// cpp-httplib clients, plain and TLS, whose requests read their answer
// through a stream of their own that counts every byte against a budget and
// refuses the read that would go beyond it (the library's own streams read
// head lines and chunk lines without a bound). Everything else (connecting,
// the TLS handshake and its verification, writing the request, parsing the
// answer) is the library's. One request at a time, on the calling thread.
class BoundedHttpClient : public httplib::ClientImpl
{
public:
    BoundedHttpClient(const std::string& host, int port, HttpReadBudget& budget)
        : httplib::ClientImpl(host, port), m_budget(budget)
    {
    }

    // Sends the request and reads the answer within the budget: the head is
    // counted until the library has parsed it, an announced Content-Length
    // beyond the body cap is refused at once, and the body is collected into
    // the response while it fits. False with `error` set as the library sets
    // it; budget.exceeded tells a refused answer.
    static bool send(httplib::ClientImpl& client, HttpReadBudget& budget, httplib::Request& request,
                     httplib::Response& response, httplib::Error& error);

    // Runs one exchange over the socket (and its TLS session, when it has
    // one) through a counting stream.
    static bool runCounted(socket_t socket, SSL* ssl, time_t readTimeoutSeconds, time_t writeTimeoutSeconds,
                           HttpReadBudget& budget, const std::function<bool(httplib::Stream&)>& callback);

private:
    bool process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) override;

    HttpReadBudget& m_budget;
};

class BoundedHttpsClient : public httplib::SSLClient
{
public:
    BoundedHttpsClient(const std::string& host, int port, HttpReadBudget& budget)
        : httplib::SSLClient(host, port), m_budget(budget)
    {
    }

private:
    bool process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) override;

    HttpReadBudget& m_budget;
};
