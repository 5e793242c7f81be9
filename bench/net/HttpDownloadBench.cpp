// Download of a 16 MiB body from a loopback HTTPS server (cpp-httplib, in
// this process), by the scripts' HTTP session, beside the floor: a plain
// OpenSSL loop (connect, handshake, request, SSL_read until the body is in)
// over the same kind of connection (TLS 1.2, the same verification) to the
// same server. Both are timed from connect to the last byte. The session's
// memory is counted as the peak of the bytes its thread allocated and still
// held (every operator new of the benchmark thread is counted; the server's
// threads are not), and as the reader's own peak.
#include <benchmark/benchmark.h>

#include "net/HttpSession.h"
#include "net/TlsTrust.h"
#include "support/HttpsTestServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Live bytes allocated by threads that count, and their peak.
thread_local bool t_counting = false;
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
constexpr uint64_t CountedTag = 0x5A414E544F52ULL;

struct Header
{
    uint64_t size;
    uint64_t tag;
};

void* allocate(size_t size)
{
    auto* header = static_cast<Header*>(std::malloc(size + sizeof(Header)));
    if (!header)
        throw std::bad_alloc();
    header->size = size;
    header->tag = t_counting ? CountedTag : 0;
    if (t_counting) {
        const int64_t live = g_live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
        int64_t peak = g_peak.load();
        while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
        }
    }
    return header + 1;
}

void release(void* pointer)
{
    if (!pointer)
        return;
    Header* header = static_cast<Header*>(pointer) - 1;
    if (header->tag == CountedTag)
        g_live.fetch_sub(static_cast<int64_t>(header->size));
    std::free(header);
}

constexpr size_t BodySize = 16 * 1024 * 1024;

// The server, its authority trusted through "cacert.pem" in a folder of its
// own that is the current directory.
struct Peer
{
    Peer()
    {
        body.assign(BodySize, 'd');
        for (size_t i = 0; i < body.size(); i += 4093)
            body[i] = static_cast<char>(i);
        server.server().Get("/big", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        });
        if (!server.start())
            std::abort();
        url = server.baseUrl() + "/big";
    }

    testsupport::TempDir dir;
    testsupport::TestCertificateAuthority ca;
    testsupport::TrustedBundleDir trust{ca, dir.path()};
    testsupport::HttpsTestServer server{ca.issue({"127.0.0.1"})};
    std::string body;
    std::string url;
};

Peer& peer()
{
    static Peer instance;
    return instance;
}

void BM_HttpSessionDownload16MiB(benchmark::State& state)
{
    Peer& p = peer();
    const auto context = HttpTransport::makeClientContext();
    size_t readerPeak = 0;
    int64_t heldPeak = 0;
    for (auto _ : state) {
        asio::io_context io;
        auto result = std::make_shared<HttpResult>();
        result->url = p.url;
        g_live = 0;
        g_peak = 0;
        t_counting = true;
        auto session = std::make_shared<HttpSession>(io, p.url, "bench", false, HttpHeaders{}, 10, false, true, result,
                                                     [](const HttpResultPtr&) {}, context);
        session->start();
        io.run();
        t_counting = false;
        if (!result->error.empty() || result->response.size() != BodySize) {
            state.SkipWithError(("download failed: " + result->error).c_str());
            break;
        }
        readerPeak = std::max(readerPeak, session->peakResponseBytes());
        heldPeak = std::max(heldPeak, g_peak.load());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BodySize));
    state.counters["held_peak_MiB"] = static_cast<double>(heldPeak) / (1 << 20);
    state.counters["reader_peak_MiB"] = static_cast<double>(readerPeak) / (1 << 20);
}
BENCHMARK(BM_HttpSessionDownload16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSslReadLoop16MiB(benchmark::State& state)
{
    Peer& p = peer();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    tlstrust::configureClientContext(context);
    std::string buffer(64 * 1024, '\0');
    const std::string request = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(p.server.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            state.SkipWithError("connect failed");
            break;
        }
        SSL* ssl = SSL_new(context);
        tlstrust::expectHost(ssl, "127.0.0.1");
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1) {
            state.SkipWithError("handshake failed");
            SSL_free(ssl);
            ::close(fd);
            break;
        }
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        size_t total = 0;
        size_t expected = SIZE_MAX;
        while (total < expected) {
            const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0)
                break;
            if (expected == SIZE_MAX) {
                const size_t headEnd = std::string_view(buffer.data(), static_cast<size_t>(n)).find("\r\n\r\n");
                if (headEnd != std::string_view::npos)
                    expected = headEnd + 4 + BodySize;
            }
            total += static_cast<size_t>(n);
        }
        SSL_free(ssl);
        ::close(fd);
        if (total < BodySize) {
            state.SkipWithError("short read");
            break;
        }
    }
    SSL_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BodySize));
}
BENCHMARK(BM_OpenSslReadLoop16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer); }

BENCHMARK_MAIN();
