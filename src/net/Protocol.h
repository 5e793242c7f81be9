#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "lua/LuaObject.h"
#include "net/Connection.h"
#include "net/InputMessage.h"
#include "net/OutputMessage.h"
#include "net/PacketPlayer.h"
#include "net/PacketRecorder.h"
#include "net/TransportFraming.h"

// The base of every protocol spoken with a game server. It owns the link
// (a direct connection, a session relayed through g_proxy, or a replayed
// record), frames every outgoing message in place in its head room and
// unframes every incoming one, then hands it to onRecv. Scripts use a plain
// Protocol through its "onConnect", "onRecv" and "onError" fields.
//
// Everything runs on the thread that polls the game I/O context (the draw
// thread); work from the proxy worker and the packet player is handed to that
// context. A frame that fails its checksum, decryption or inflation is a link
// error: it reaches onError, which disconnects.
class Protocol : public LuaObject
{
public:
    Protocol();
    ~Protocol() override;

    void connect(std::string_view host, uint16_t port);
    void disconnect();

    bool isConnected() const;
    bool isConnecting() const;

    const ConnectionPtr& getConnection() const { return m_connection; }
    void setConnection(const ConnectionPtr& connection) { m_connection = connection; }

    virtual void send(const OutputMessagePtr& message);
    virtual void recv();

    void setXteaKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) { m_xteaKey = {k0, k1, k2, k3}; }
    std::vector<uint32_t> getXteaKey() const { return {m_xteaKey.begin(), m_xteaKey.end()}; }
    void generateXteaKey();

    void enableXteaEncryption() { m_options.xtea = true; }
    void enabledSequencedPackets() { m_options.sequenced = true; }
    void enableChecksum() { m_options.checksum = true; }

    void setRecorder(const PacketRecorderPtr& recorder) { m_recorder = recorder; }
    const PacketRecorderPtr& getRecorder() const { return m_recorder; }
    void playRecord(const PacketPlayerPtr& player);

    // Frames a message body in place (inner length, padding and XTEA, then
    // sequence number or checksum, then size) and returns the framed size.
    // Fails, before anything changes, when the positions a script stored do
    // not leave the whole frame inside the buffer.
    static uint16_t frameMessage(OutputMessage& message, const framing::Options& options, const framing::XteaKey& key,
                                 uint32_t& sequence);

protected:
    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& message);
    virtual void onError(const std::error_code& error);
    virtual void onSend(uint16_t /*size*/, const OutputMessagePtr& /*message*/) {}

    std::shared_ptr<Protocol> self() { return std::static_pointer_cast<Protocol>(shared_from_this()); }

    bool m_disconnected = false;
    uint32_t m_proxySessionId = 0;
    framing::XteaKey m_xteaKey{};
    uint32_t m_packetNumber = 0;
    PacketPlayerPtr m_player;
    PacketRecorderPtr m_recorder;
    framing::Options m_options;
    ConnectionPtr m_connection;
    InputMessagePtr m_inputMessage;

private:
    void prepareInput();
    void onHeader(const uint8_t* bytes, uint16_t count);
    void internalRecvData(const uint8_t* bytes, uint32_t count);
    void onRelayedFrame(const std::shared_ptr<std::vector<uint8_t>>& frame);
    void onReplayedBody(const std::shared_ptr<std::vector<uint8_t>>& body);
    void endFromOutside(const std::error_code& error);
    void failFrame(framing::FrameError error, const std::string& detail);

    framing::RawInflater m_inflater;
};

using ProtocolPtr = std::shared_ptr<Protocol>;
