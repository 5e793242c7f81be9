// Feeds arbitrary bytes to the HTTP response reader and to the WebSocket
// frame reader, in pieces whose sizes the input chooses, and checks what
// they promise: the same outcome whole and in pieces, memory within the
// limits, and nothing read past the end.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/HttpResponseReader.h"
#include "net/WebsocketFrame.h"

namespace {

constexpr size_t MaxHead = 2048;
constexpr size_t MaxBody = 64 * 1024;

struct HttpOutcome
{
    HttpResponseReader::State state;
    std::string body;
};

HttpOutcome readHttp(std::string_view input, size_t step, bool viaPrepare)
{
    HttpResponseReader reader({MaxHead, MaxBody});
    for (size_t pos = 0; pos < input.size() && !reader.done() && !reader.failed();) {
        size_t n = std::min(step, input.size() - pos);
        if (viaPrepare) {
            const std::span<char> room = reader.prepare(n);
            n = std::min(n, room.size());
            std::copy_n(input.data() + pos, n, room.data());
            reader.commit(n);
        } else {
            reader.feed(input.substr(pos, n));
        }
        pos += n;
        // Limits hold at every step: the head, the body and the buffers.
        if (reader.bodySize() > MaxBody + step || reader.peakBytes() > 4 * (MaxBody + MaxHead) + 2 * step + 65536)
            std::abort();
    }
    reader.finish();
    if (reader.done() && reader.contentLength() && reader.body().size() != *reader.contentLength())
        std::abort();
    return {reader.state(), reader.body()};
}

std::vector<websocket::Message> readFrames(std::string_view input, size_t step, bool& ok)
{
    websocket::FrameReader reader(MaxBody);
    std::vector<websocket::Message> messages;
    ok = true;
    for (size_t pos = 0; pos < input.size() && ok; pos += step) {
        ok = reader.feed(input.substr(pos, step), messages);
        if (reader.bufferedBytes() > MaxBody + 14 + step)
            std::abort();
    }
    for (const auto& message : messages)
        if (message.payload.size() > MaxBody)
            std::abort();
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 61;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    const HttpOutcome whole = readHttp(input, input.size() + 1, false);
    const HttpOutcome pieces = readHttp(input, step, true);
    if (whole.state != pieces.state || (whole.state == HttpResponseReader::State::Done && whole.body != pieces.body))
        std::abort();

    bool wholeOk = false;
    bool piecesOk = false;
    const auto a = readFrames(input, input.size() + 1, wholeOk);
    const auto b = readFrames(input, step, piecesOk);
    if (wholeOk != piecesOk || a.size() != b.size())
        std::abort();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].opcode != b[i].opcode || a[i].payload != b[i].payload)
            std::abort();
    return 0;
}
