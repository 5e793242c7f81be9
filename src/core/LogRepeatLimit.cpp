/*
 * Decides for each log line whether it is written or only counted, and turns the counts into
 * summary lines once their second is over. admit hashes level and text into a key, finds or adds
 * that key's entry and checks it against the budgets; takeSummaries and endSecond read the same
 * counters. For one and the same time takeSummaries has to be called before admit, because an
 * admit that begins a new second clears counts not yet told.
 */
#include "core/LogRepeatLimit.h"

#include "stdext/format.h"
#include "stdext/string.h"

namespace {

// How much of a line left out its summary quotes.
constexpr size_t SampleBytes = 240;

constexpr uint8_t WarningLevel = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string sampleOf(std::string_view message)
{
    if (message.size() <= SampleBytes)
        return stdext::escape_controls(message);
    return stdext::escape_controls(message.substr(0, SampleBytes)) + "...";
}

} // namespace

uint64_t LogRepeatLimit::placeOf(uint8_t level, std::string_view message)
{
    // FNV-1a: a collision only lets two places share one budget.
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    mix(level);
    bool inNumber = false;
    for (const char c : message) {
        // Digits are hashed as one '#' for each run: "id 17 at 5" and "id 4242 at 9" both become
        // "id # at #" and share a key.
        if (isDigit(c)) {
            if (!inNumber)
                mix('#');
            inNumber = true;
            continue;
        }
        inNumber = false;
        mix(static_cast<uint8_t>(c));
    }
    return hash;
}

void LogRepeatLimit::startSecond(int64_t now)
{
    m_started = true;
    m_secondStart = now;
    m_lines = 0;
    m_bytes = 0;
    m_leftOut = 0;
    m_untrackedLeftOut = 0;
    m_places.clear();
    m_leftOutOrder.clear();
}

bool LogRepeatLimit::admit(uint8_t level, std::string_view message, int64_t now)
{
    // A clock set back also begins a new second; otherwise the old one would last until the clock
    // caught up.
    if (!m_started || now - m_secondStart >= SecondMillis || now < m_secondStart)
        startSecond(now);

    const uint64_t key = placeOf(level, message);
    auto it = m_places.find(key);
    if (it == m_places.end() && m_places.size() < PlacesTracked)
        it = m_places.emplace(key, Place{0, 0, level, {}}).first;
    // Null when the table is full and the key is new: such a line is refused and only counted.
    Place* place = it == m_places.end() ? nullptr : &it->second;

    // The first line of a second is written whatever its size.
    const bool fits = m_bytes == 0 || m_bytes + message.size() <= BytesPerSecond;
    if (place && place->written < LinesPerPlace && m_lines < LinesPerSecond && fits) {
        ++place->written;
        ++m_lines;
        m_bytes += message.size();
        return true;
    }

    ++m_leftOut;
    if (!place) {
        ++m_untrackedLeftOut;
    } else if (place->leftOut++ == 0) {
        // Runs once for each key in a second, so m_leftOutOrder holds no key twice, and endSecond
        // finds every key in m_places, since both are cleared together.
        place->sample = sampleOf(message);
        m_leftOutOrder.push_back(key);
    }
    return false;
}

std::vector<LogRepeatLimit::Summary> LogRepeatLimit::takeSummaries(int64_t now)
{
    if (m_leftOut == 0 || (now - m_secondStart < SecondMillis && now >= m_secondStart))
        return {};
    return endSecond();
}

std::vector<LogRepeatLimit::Summary> LogRepeatLimit::endSecond()
{
    std::vector<Summary> summaries;
    uint64_t others = m_untrackedLeftOut;
    // With 12 places, the first 10 get a line each and the counts of the last two are added to the
    // untracked ones.
    for (size_t i = 0; i < m_leftOutOrder.size(); ++i) {
        const Place& place = m_places.at(m_leftOutOrder[i]);
        if (i >= PlacesSummarised) {
            others += place.leftOut;
            continue;
        }
        summaries.push_back({place.level, stdext::format_string("Logger: %s lines like this one were left out in the last "
                                                                "second: %s",
                                                                std::to_string(place.leftOut), place.sample)});
    }
    if (others > 0)
        summaries.push_back({WarningLevel, stdext::format_string("Logger: %s lines from other places were left out in the "
                                                                 "last second",
                                                                 std::to_string(others))});
    // The next admit does the clearing; until then a zero m_leftOut keeps pendingUntil at 0.
    m_started = false;
    m_leftOut = 0;
    return summaries;
}
