#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The head of an HTTP/1.x response: status line and header fields.
struct HttpResponseHead
{
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field of that name (names compare without case).
    std::optional<std::string_view> find(std::string_view name) const;
    // True when the comma-separated values of every field of that name
    // contain token (without case).
    bool hasToken(std::string_view name, std::string_view token) const;

    // Parses the text up to and including the blank line; false with
    // `error` set when it is not a response head.
    bool parse(std::string_view text, std::string& error);
};

// Reads one HTTP/1.1 response from the bytes of a connection as they arrive:
// the head up to the blank line, then a body delimited by Content-Length, by
// chunked transfer coding, or by the end of the stream. Every size is checked
// against the input and the limits before memory is taken for it, so a peer
// can neither make it allocate more than the limits nor read out of bounds.
// Owned by one thread at a time; it keeps no reference to the fed bytes.
class HttpResponseReader
{
public:
    struct Limits
    {
        size_t maxHeadBytes = 64 * 1024;
        size_t maxBodyBytes = 256 * 1024 * 1024;
    };

    enum class State { Head, Body, Done, Failed };

    HttpResponseReader() = default;
    explicit HttpResponseReader(Limits limits) : m_limits(limits) {}

    // The span the next read should fill: the free room of the body itself
    // while a Content-Length body is read (so the bytes are copied once),
    // otherwise a scratch buffer. commit(n) takes the n bytes written there.
    std::span<char> prepare(size_t wanted = 64 * 1024);
    void commit(size_t n);

    // Bytes from elsewhere (a copy is taken).
    void feed(std::string_view bytes);

    // The peer ended the stream: a body delimited by the end is complete,
    // any other unfinished response fails.
    void finish();

    State state() const { return m_state; }
    bool done() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    const std::string& error() const { return m_error; }

    // Available once the head has been read.
    const HttpResponseHead& head() const { return m_head; }
    bool headRead() const { return m_headParsed; }
    const std::string& headText() const { return m_headText; }
    std::optional<uint64_t> contentLength() const { return m_contentLength; }
    bool chunked() const { return m_chunked; }
    // Body bytes that arrived in the same piece as the end of the head.
    size_t bodyBytesWithHead() const { return m_bodyBytesWithHead; }
    // Body bytes received so far (decoded for chunked bodies).
    size_t bodySize() const { return m_body.size() - m_slack; }
    // The body once the response is done or failed; take it with takeBody.
    const std::string& body() const { return m_body; }
    std::string takeBody()
    {
        trimBody();
        return std::move(m_body);
    }
    // Bytes that followed a response that ended with its head (the first
    // bytes of the protocol a 101 answer switches to).
    std::string takeExtra() { return std::move(m_extra); }
    // The most memory the reader has held at once for the response.
    size_t peakBytes() const { return m_peakBytes; }

private:
    void process(std::string_view bytes);
    size_t readHead(std::string_view bytes);
    size_t readChunked(std::string_view bytes);
    void startBody();
    void appendBody(std::string_view bytes);
    void fail(std::string text);
    void trimBody();
    void notePeak();

    enum class ChunkState { Size, Data, DataEnd, Trailer };

    Limits m_limits;
    State m_state = State::Head;
    std::string m_error;
    std::string m_headText;
    HttpResponseHead m_head;
    std::optional<uint64_t> m_contentLength;
    bool m_chunked = false;
    bool m_headParsed = false;
    size_t m_bodyBytesWithHead = 0;
    std::string m_body;
    std::string m_scratch;
    std::string m_extra;
    std::string m_line; // the chunk-size or trailer line being read
    ChunkState m_chunkState = ChunkState::Size;
    uint64_t m_chunkLeft = 0;
    size_t m_trailerBytes = 0;
    bool m_preparedInBody = false;
    size_t m_preparedAt = 0;
    size_t m_slack = 0; // cleared room at the end of m_body, not yet body
    size_t m_peakBytes = 0;
};
