/*
 * Runs a state machine from Head through Body to Done or Failed, after which further bytes change
 * nothing. Input comes either as prepare, a read and commit, or through feed, and finish marks the
 * end of the stream. Bytes collect in m_headText until the blank line; startBody then picks the
 * framing, and appendBody or readChunked fills m_body. A body that is not chunked is read straight
 * into the tail of m_body, where m_slack counts the bytes not yet filled, so trimBody must run
 * before m_body.size() is taken as the body length.
 */
#include "net/HttpResponseReader.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view HeadEnd = "\r\n\r\n";
// Bounds m_line, which holds an unfinished size or trailer line between pieces; the line's newline
// counts too.
constexpr size_t MaxChunkLine = 4096;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Bytes of 128 and above fail whether char is signed (they are negative) or unsigned (they are not
// below 127). A space fails as well, so "Name : x" is no valid field.
bool isTokenChar(char c)
{
    return c > ' ' && c < 127 && c != ':' && c != '(' && c != ')' && c != '<' && c != '>' && c != '@' && c != ','
           && c != ';' && c != '\\' && c != '"' && c != '/' && c != '[' && c != ']' && c != '?' && c != '='
           && c != '{' && c != '}';
}

} // namespace

// The view points into fields and is good only until they change, as parse does by clearing them.
std::optional<std::string_view> HttpResponseHead::find(std::string_view name) const
{
    for (const auto& [field, value] : fields)
        if (equalsNoCase(field, name))
            return std::string_view(value);
    return std::nullopt;
}

bool HttpResponseHead::hasToken(std::string_view name, std::string_view token) const
{
    for (const auto& [field, value] : fields) {
        if (!equalsNoCase(field, name))
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            // "gzip, chunked" is compared as "gzip" and then "chunked"; with no comma left, substr
            // takes the rest and the loop ends after it.
            const size_t comma = rest.find(',');
            if (equalsNoCase(trimmed(rest.substr(0, comma)), token))
                return true;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

bool HttpResponseHead::parse(std::string_view text, std::string& error)
{
    fields.clear();
    size_t lineEnd = text.find("\r\n");
    if (lineEnd == std::string_view::npos) {
        error = "malformed status line";
        return false;
    }
    // "HTTP/1.x SP 3DIGIT [SP reason]"
    const std::string_view statusLine = text.substr(0, lineEnd);
    // The size test comes first because it guards the indexing. In "HTTP/1.1 200 OK" the spaces
    // sit at 8 and 12, the digits at 9 to 11 and the reason starts at 13; "HTTP/1.1 200" alone
    // passes with an empty reason.
    if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || statusLine[8] != ' '
        || (statusLine.size() > 12 && statusLine[12] != ' ')) {
        error = "malformed status line";
        return false;
    }
    int code = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9') {
            error = "malformed status line";
            return false;
        }
        code = code * 10 + (statusLine[i] - '0');
    }
    status = code;
    reason = statusLine.size() > 13 ? std::string(statusLine.substr(13)) : std::string();

    size_t pos = lineEnd + 2;
    while (pos < text.size()) {
        lineEnd = text.find("\r\n", pos);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(pos, lineEnd - pos);
        pos = lineEnd + 2;
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        // The name must be non-empty and made of token characters, so a folded continuation line,
        // which starts with a space or tab, fails with or without a colon.
        if (colon == 0 || colon == std::string_view::npos
            || !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isTokenChar)) {
            error = "malformed header field";
            return false;
        }
        // Repeated names stay separate entries in order of arrival; hasToken and the
        // Content-Length check in startBody rely on seeing each of them.
        fields.emplace_back(std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))));
    }
    return true;
}

std::span<char> HttpResponseReader::prepare(size_t wanted)
{
    wanted = std::max<size_t>(wanted, 1);
    // commit has no other way to know which buffer was handed out, so each prepare must be
    // followed by its own commit before the next one.
    m_preparedInBody = m_state == State::Body && !m_chunked;
    if (m_preparedInBody) {
        // The room stays at the end of the body between reads, so each byte
        // of it is cleared once however little a read fills.
        const size_t real = m_body.size() - m_slack;
        size_t room = wanted;
        // With 100 bytes announced and 30 read, at most 70 are offered, so a read cannot take
        // bytes that follow the body.
        if (m_contentLength)
            room = std::min<size_t>(room, *m_contentLength - real);
        else
            room = std::min(room, m_limits.maxBodyBytes + 1 - real);
        room = std::max<size_t>(room, 1);
        if (m_slack < room) {
            m_body.resize(real + room);
            m_slack = room;
        }
        m_preparedAt = real;
        notePeak();
        return {m_body.data() + real, room};
    }
    if (m_scratch.size() < wanted)
        m_scratch.resize(wanted);
    notePeak();
    return {m_scratch.data(), wanted};
}

void HttpResponseReader::commit(size_t n)
{
    if (m_preparedInBody) {
        m_preparedInBody = false;
        // Only the n filled bytes become body: with 100 bytes of slack and 40 read, 60 stay as
        // slack and the next prepare starts right after the 40.
        n = std::min(n, m_slack);
        m_slack -= n;
        const size_t real = m_body.size() - m_slack;
        if (m_contentLength && real == *m_contentLength) {
            trimBody();
            m_state = State::Done;
        } else if (!m_contentLength && real > m_limits.maxBodyBytes) {
            fail("response body larger than " + std::to_string(m_limits.maxBodyBytes) + " bytes");
        }
        return;
    }
    process(std::string_view(m_scratch.data(), std::min(n, m_scratch.size())));
}

void HttpResponseReader::trimBody()
{
    m_body.resize(m_body.size() - m_slack);
    m_slack = 0;
}

void HttpResponseReader::feed(std::string_view bytes)
{
    while (!bytes.empty() && (m_state == State::Head || m_state == State::Body)) {
        // Such a body goes through prepare and commit in pieces of up to 64 KiB, so the slack is
        // reused rather than trimmed for each piece. Other bytes go to process whole, which also
        // handles body bytes that follow the head.
        if (m_state == State::Body && !m_chunked) {
            const size_t n = std::min<size_t>(bytes.size(), 64 * 1024);
            const std::span<char> room = prepare(n);
            const size_t taken = std::min(room.size(), n);
            std::copy_n(bytes.data(), taken, room.data());
            commit(taken);
            bytes.remove_prefix(taken);
        } else {
            process(bytes);
            return;
        }
    }
}

void HttpResponseReader::process(std::string_view bytes)
{
    trimBody();
    if (m_state == State::Head) {
        const size_t used = readHead(bytes);
        // A response that ends with its head leaves the rest of the piece here for takeExtra;
        // without this the first bytes after a 101 would be lost.
        if (m_state == State::Done)
            m_extra.assign(bytes.substr(used));
        if (m_state != State::Body)
            return;
        bytes.remove_prefix(used);
        const size_t before = m_body.size();
        if (m_chunked)
            readChunked(bytes);
        else
            appendBody(bytes);
        m_bodyBytesWithHead = m_body.size() - before;
        return;
    }
    if (m_state != State::Body)
        return;
    if (m_chunked)
        readChunked(bytes);
    else
        appendBody(bytes);
}

size_t HttpResponseReader::readHead(std::string_view bytes)
{
    // The blank line may straddle two pieces: look from three bytes back.
    const size_t searchFrom = m_headText.size() >= 3 ? m_headText.size() - 3 : 0;
    // The head text never grows past its limit, however large the piece; the inner min keeps the
    // subtraction from wrapping.
    const size_t room = m_limits.maxHeadBytes - std::min(m_limits.maxHeadBytes, m_headText.size());
    const size_t taken = std::min(bytes.size(), room);
    m_headText.append(bytes.data(), taken);
    const size_t end = m_headText.find(HeadEnd, searchFrom);
    if (end == std::string::npos) {
        // Tested only when no blank line was found, so a head of exactly maxHeadBytes, blank line
        // included, still passes.
        if (m_headText.size() >= m_limits.maxHeadBytes)
            fail("response head larger than " + std::to_string(m_limits.maxHeadBytes) + " bytes");
        notePeak();
        return taken;
    }
    const size_t headSize = end + HeadEnd.size();
    // Tells how much of this piece was head. With 100 bytes held, 50 taken and the head ending at
    // 120, it is 50 - (150 - 120) = 20, and the body starts at byte 20 of the piece.
    const size_t used = taken - (m_headText.size() - headSize);
    m_headText.resize(headSize);
    notePeak();
    if (!m_head.parse(m_headText, m_error)) {
        m_state = State::Failed;
        return used;
    }
    m_headParsed = true;
    startBody();
    return used;
}

void HttpResponseReader::startBody()
{
    const int status = m_head.status;
    // These statuses have no body, whatever their header fields say, so the length fields are not
    // looked at.
    if ((status >= 100 && status < 200) || status == 204 || status == 304) {
        m_state = State::Done;
        return;
    }
    if (m_head.find("Transfer-Encoding")) {
        // A transfer coding overrides any Content-Length; only chunked
        // delimits the body, any other coding runs to the end of the stream.
        m_chunked = m_head.hasToken("Transfer-Encoding", "chunked");
        m_state = State::Body;
        return;
    }
    for (const auto& [name, value] : m_head.fields) {
        if (!equalsNoCase(name, "Content-Length"))
            continue;
        uint64_t length = 0;
        const char* last = value.data() + value.size();
        const auto [end, ec] = std::from_chars(value.data(), last, length);
        // The whole value must be one number: "5" passes, while "+5", "5, 5" and a number too
        // large for 64 bits fail. A second field may repeat the same length but not change it.
        if (value.empty() || ec != std::errc() || end != last) {
            fail("invalid Content-Length '" + value + "'");
            return;
        }
        if (m_contentLength && *m_contentLength != length) {
            fail("conflicting Content-Length values");
            return;
        }
        m_contentLength = length;
    }
    // Must stay ahead of the reserve below, which takes memory for the full announced length.
    if (m_contentLength && *m_contentLength > m_limits.maxBodyBytes) {
        fail("response body of " + std::to_string(*m_contentLength) + " bytes is larger than "
             + std::to_string(m_limits.maxBodyBytes));
        return;
    }
    m_state = State::Body;
    if (m_contentLength) {
        m_body.reserve(*m_contentLength);
        // No body byte will arrive to end an empty body, so it ends here.
        if (*m_contentLength == 0)
            m_state = State::Done;
    }
}

void HttpResponseReader::appendBody(std::string_view bytes)
{
    if (m_contentLength) {
        // Bytes after the announced body are not part of this response.
        bytes = bytes.substr(0, *m_contentLength - m_body.size());
        m_body.append(bytes);
        if (m_body.size() == *m_contentLength)
            m_state = State::Done;
    } else {
        // Compared by subtraction, since adding the two sizes could overflow. A piece that would
        // pass the limit is refused whole.
        if (bytes.size() > m_limits.maxBodyBytes - std::min(m_limits.maxBodyBytes, m_body.size())) {
            fail("response body larger than " + std::to_string(m_limits.maxBodyBytes) + " bytes");
            return;
        }
        m_body.append(bytes);
    }
    notePeak();
}

// "5\r\nhello\r\n0\r\n\r\n" runs as Size (5), Data (hello), DataEnd (the empty line), Size (0) and
// Trailer, whose empty line ends the response. A piece may stop anywhere: m_chunkLeft and m_line
// carry the rest over to the next call.
size_t HttpResponseReader::readChunked(std::string_view bytes)
{
    const size_t total = bytes.size();
    while (!bytes.empty() && m_state == State::Body) {
        if (m_chunkState == ChunkState::Data) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(m_chunkLeft, bytes.size()));
            m_body.append(bytes.data(), n);
            bytes.remove_prefix(n);
            m_chunkLeft -= n;
            if (m_chunkLeft == 0)
                m_chunkState = ChunkState::DataEnd;
            continue;
        }
        // The other states read one line.
        const size_t newline = bytes.find('\n');
        const size_t n = newline == std::string_view::npos ? bytes.size() : newline + 1;
        if (m_line.size() + n > MaxChunkLine) {
            fail("chunk line longer than " + std::to_string(MaxChunkLine) + " bytes");
            break;
        }
        m_line.append(bytes.data(), n);
        bytes.remove_prefix(n);
        // The partial line stays in m_line, and the next piece continues it.
        if (newline == std::string_view::npos)
            break;
        std::string_view line(m_line);
        // The carriage return is optional, so a line ended by a bare newline is read the same way.
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        switch (m_chunkState) {
            case ChunkState::Size: {
                uint64_t size = 0;
                const char* last = line.data() + line.size();
                const auto [end, ec] = std::from_chars(line.data(), last, size, 16);
                // The hexadecimal number may be followed by an extension, which is ignored:
                // "1a;x=y" is 26 bytes, while "1g" fails. The break leaves only the switch; the
                // loop then ends because the state is Failed.
                if (end == line.data() || ec != std::errc() || (end != last && *end != ';' && *end != ' ' && *end != '\t')) {
                    fail("invalid chunk size");
                    break;
                }
                if (size > m_limits.maxBodyBytes - std::min(m_limits.maxBodyBytes, m_body.size())) {
                    fail("response body larger than " + std::to_string(m_limits.maxBodyBytes) + " bytes");
                    break;
                }
                m_chunkLeft = size;
                m_chunkState = size == 0 ? ChunkState::Trailer : ChunkState::Data;
                if (size > 0) {
                    // Room for the chunk, but never more than the bytes at
                    // hand can fill soon: a size is only a claim.
                    m_body.reserve(m_body.size() + static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
                }
                break;
            }
            case ChunkState::DataEnd:
                if (!line.empty())
                    fail("chunk data longer than its size");
                m_chunkState = ChunkState::Size;
                break;
            case ChunkState::Trailer:
                if (line.empty())
                    m_state = State::Done;
                else if ((m_trailerBytes += line.size() + 2) > m_limits.maxHeadBytes)
                    fail("response trailer larger than " + std::to_string(m_limits.maxHeadBytes) + " bytes");
                break;
            // Data is handled at the top of the loop, before a line is read, so this case is not
            // reached.
            case ChunkState::Data:
                break;
        }
        m_line.clear();
    }
    notePeak();
    return total - bytes.size();
}

void HttpResponseReader::finish()
{
    trimBody();
    switch (m_state) {
        case State::Head:
            fail(m_headText.empty() ? "connection closed before the response" : "connection closed inside the response head");
            break;
        case State::Body:
            // Only a body with neither chunks nor a length may end with the stream. A length of
            // 100 with 60 bytes read fails with "body ended after 60 of 100 bytes".
            if (m_chunked)
                fail("connection closed inside the chunked body");
            else if (m_contentLength && m_body.size() < *m_contentLength)
                fail("body ended after " + std::to_string(m_body.size()) + " of " + std::to_string(*m_contentLength)
                     + " bytes");
            else
                m_state = State::Done;
            break;
        case State::Done:
        case State::Failed:
            break;
    }
}

void HttpResponseReader::fail(std::string text)
{
    // The body received so far is kept, but without the unfilled room, so body() shows no bytes
    // that never arrived.
    trimBody();
    m_error = std::move(text);
    m_state = State::Failed;
}

void HttpResponseReader::notePeak()
{
    // Capacities are summed, not sizes, because they are what is really allocated.
    m_peakBytes = std::max(m_peakBytes, m_body.capacity() + m_scratch.capacity() + m_headText.capacity() + m_line.capacity());
}
