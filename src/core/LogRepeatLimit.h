#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What keeps one source of lines from filling the disk or the console: in
// each second, the lines of one place (a level and a text, its numbers left
// out: the same line with another id or position) are written for their
// first few, and all lines together up to a count and a number of bytes.
// The lines left out are counted, and told when their second is over, one
// line for each place (the first few places, then one line for the rest).
// A server sending nothing but bad messages thus writes at most a few MB a
// minute, however fast it sends.
//
// Threads: none of its own; the logger calls it under its lock.
class LogRepeatLimit
{
public:
    static constexpr int LinesPerPlace = 5;
    static constexpr int LinesPerSecond = 200;
    static constexpr size_t BytesPerSecond = 64 * 1024;
    // Places told one by one when their second is over; the rest in one line.
    static constexpr size_t PlacesSummarised = 10;
    // Places counted in one second; the lines of any further place count only
    // toward the second's totals.
    static constexpr size_t PlacesTracked = 1024;
    static constexpr int64_t SecondMillis = 1000;

    struct Summary
    {
        uint8_t level;
        std::string message; // without the level's prefix
    };

    // Whether the line of this level and text (without its prefix) is
    // written; a line left out is counted. `now` is in milliseconds.
    bool admit(uint8_t level, std::string_view message, int64_t now);
    // The lines telling what the second before `now` left out, once that
    // second is over (none otherwise, or when nothing was left out); a new
    // second starts with the next line.
    std::vector<Summary> takeSummaries(int64_t now);
    // Ends the second now: the lines telling what it left out so far (none
    // when nothing was), and the next line starts a new one.
    std::vector<Summary> endSecond();
    // When the second with lines left out ends; 0 when none was left out.
    int64_t pendingUntil() const { return m_leftOut > 0 ? m_secondStart + SecondMillis : 0; }

    // The key of a line's place: its level and its text with every run of
    // digits taken as one.
    static uint64_t placeOf(uint8_t level, std::string_view message);

private:
    struct Place
    {
        int written = 0;
        uint64_t leftOut = 0;
        uint8_t level = 0;
        std::string sample; // the first line left out
    };

    void startSecond(int64_t now);

    bool m_started = false;
    int64_t m_secondStart = 0;
    int m_lines = 0;
    size_t m_bytes = 0;
    uint64_t m_leftOut = 0;
    // Lines left out whose place was not tracked.
    uint64_t m_untrackedLeftOut = 0;
    std::unordered_map<uint64_t, Place> m_places;
    // The places with lines left out, in the order of their first.
    std::vector<uint64_t> m_leftOutOrder;
};
