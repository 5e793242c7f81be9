#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string_view>

#include "lua/LuaObject.h"

class InputMessage;
class OutputMessage;

// Writes one line per message that a game protocol sends or receives to
// "records/<name>" in the current directory: "<" or ">", the milliseconds since
// the recorder began, and the plain body in lower-case hexadecimal. The first
// message sent after creation (the login request, which carries the
// credentials) is never written. Names that could leave the folder are
// refused. Used on the thread that runs the game transport.
class PacketRecorder : public LuaObject
{
public:
    explicit PacketRecorder(std::string_view fileName);

    void addInputPacket(const InputMessage& message);
    // Writes the ">" line of a message about to be framed, unless it is the
    // first one since creation.
    void addOutputPacket(const OutputMessage& message);

    bool isOpen() const { return m_file.is_open(); }

    // Whether a record name stays inside the records folder.
    static bool isSafeName(std::string_view fileName);

private:
    void writeLine(char direction, const uint8_t* body, size_t count);

    int64_t m_startTime;
    std::ofstream m_file;
    bool m_skipNextSent = true;
};

using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
