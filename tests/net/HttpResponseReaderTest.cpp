/*
 * Feeds HttpResponseReader hand-written responses without a network and checks the state, body and
 * error text it ends in. Most inputs go through `read`, which copies pieces into the space from
 * `prepare`, commits them and may then signal the end of the stream. The same table runs with
 * several piece sizes, because the result must not depend on how the bytes were split. The other
 * tests use `feed` directly to check the memory limits and the bytes left over after a protocol
 * switch.
 */
#include <gtest/gtest.h>

#include "net/HttpResponseReader.h"

#include <string>

namespace {

struct Outcome
{
    HttpResponseReader::State state;
    std::string body;
    std::string error;
};

// Feeds the response in pieces of `step` bytes through prepare/commit, then
// ends the stream when `close` is set.
Outcome read(const std::string& response, size_t step, bool close = true, HttpResponseReader::Limits limits = {})
{
    HttpResponseReader reader(limits);
    // Stops as soon as the reader is done or has failed, so later bytes are not offered to it. For
    // "hijunk" with length 2 and pieces of one byte, "junk" is never fed. In one large piece it
    // is, and the body must still be "hi".
    for (size_t pos = 0; pos < response.size() && !reader.done() && !reader.failed();) {
        const std::span<char> room = reader.prepare(step);
        // The space handed out may differ from the size asked for, so the copy is bounded by it,
        // by the step and by what is left of the response.
        const size_t n = std::min({room.size(), step, response.size() - pos});
        std::copy_n(response.data() + pos, n, room.data());
        reader.commit(n);
        pos += n;
    }
    // Without this call the reader has to reach its final state from the bytes alone. With it, the
    // end of the stream either completes a body that has no length or turns an unfinished response
    // into a failure.
    if (close)
        reader.finish();
    return {reader.state(), reader.body(), reader.error()};
}

struct Case
{
    const char* name;
    std::string response;
    bool close;
    HttpResponseReader::State state;
    std::string body;
    std::string error; // part of the error text
};

} // namespace

// Every framing of a body, whole and split byte by byte, and the inputs that
// must fail instead of giving a wrong body.
TEST(HttpResponseReader, ReadsEveryBodyFramingAndRefusesBrokenOnes)
{
    using S = HttpResponseReader::State;
    const std::vector<Case> cases = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, S::Done, "hello", ""},
        {"length in lower case", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhi", false, S::Done, "hi", ""},
        {"bytes after the body are not part of it", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhijunk", false, S::Done,
         "hi", ""},
        {"404 keeps its body", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", false, S::Done, "nope", ""},
        {"to the end of the stream", "HTTP/1.1 200 OK\r\n\r\nall of it", true, S::Done, "all of it", ""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;x=y\r\npedia\r\n0\r\nT: 1\r\n\r\n",
         false, S::Done, "Wikipedia", ""},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", false, S::Done,
         "a", ""},
        {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, S::Done, "", ""},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true, S::Failed, "short",
         "body ended after 5 of 10 bytes"},
        {"stream ends inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nff\r\nabc", true, S::Failed,
         "abc", "inside the chunked body"},
        {"chunk size beyond the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", false,
         S::Failed, "", "larger than"},
        {"chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, S::Failed, "",
         "invalid chunk size"},
        {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc\r\n", false, S::Failed,
         "a", "longer than its size"},
        {"length beyond the limit", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n", false, S::Failed, "",
         "larger than"},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, S::Failed, "",
         "conflicting"},
        {"length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", false, S::Failed, "",
         "invalid Content-Length"},
        {"not a status line", "SSH-2.0-server\r\n\r\n", false, S::Failed, "", "malformed status line"},
        {"head cut off", "HTTP/1.1 200 OK\r\nContent-", true, S::Failed, "", "inside the response head"},
        {"nothing at all", "", true, S::Failed, "", "before the response"},
    };
    for (const Case& c : cases) {
        // Pieces of one byte split every line ending and chunk size, 7 cuts at uneven places, and
        // 65536 delivers each response at once.
        for (size_t step : {size_t(1), size_t(7), size_t(65536)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
            // A head limit of 1024 and a body limit of 1048576 bytes. The announced 999999999999
            // is above the latter, so that row fails although no body byte is ever sent.
            const Outcome outcome = read(c.response, step, c.close, {1024, 1 << 20});
            EXPECT_EQ(outcome.state, c.state);
            EXPECT_EQ(outcome.body, c.body);
            EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
        }
    }
}

TEST(HttpResponseReader, BoundsTheHeadAndTheBodyItHolds)
{
    // A head that never ends stops at the limit instead of growing.
    HttpResponseReader reader({1024, 4096});
    reader.feed("HTTP/1.1 200 OK\r\n");
    // The cap on the rounds ends the test even if the reader never fails. The filler lines add up
    // to far more than 1024 bytes well before it.
    for (int i = 0; i < 1000 && !reader.failed(); ++i)
        reader.feed("X-Filler: aaaaaaaaaaaaaaaaaaaaaaaa\r\n");
    EXPECT_TRUE(reader.failed());
    EXPECT_NE(reader.error().find("head larger than 1024"), std::string::npos);
    EXPECT_LE(reader.peakBytes(), 4096u);

    // A body without a length stops at the body limit.
    HttpResponseReader open({1024, 4096});
    open.feed("HTTP/1.1 200 OK\r\n\r\n");
    // The fifth piece brings the total to 5000 and so crosses the limit of 4096. The cap would
    // allow 100000 bytes.
    for (int i = 0; i < 100 && !open.failed(); ++i)
        open.feed(std::string(1000, 'b'));
    EXPECT_TRUE(open.failed());
    // Leaves room for buffering beside the body, 12288 bytes in all, yet far less than the loop
    // could send.
    EXPECT_LE(open.peakBytes(), 3 * 4096u);
}

TEST(HttpResponseReader, KeepsTheBytesAfterASwitchingProtocolsHead)
{
    HttpResponseReader reader;
    // A 101 response ends with its head, so the reader is done without a length or a close. In the
    // literal, the escape \x02 stops at 'h' because that is no hex digit. A letter from a to f
    // there would be read as part of the escape.
    reader.feed("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n\x81\x02hi");
    ASSERT_TRUE(reader.done());
    EXPECT_EQ(reader.head().status, 101);
    // Both the header name and the token differ in case from what was sent, so the match must
    // ignore case.
    EXPECT_TRUE(reader.head().hasToken("upgrade", "WebSocket"));
    // The bytes behind the blank line belong to the next protocol and must come out unchanged.
    EXPECT_EQ(reader.takeExtra(), "\x81\x02hi");
}
