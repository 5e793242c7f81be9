#pragma once

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string_view>

#include "lua/LuaObject.h"

class Connection;

// Lets the scripts listen on a local TCP port and accept connections one at
// a time; each accepted connection reaches the script's "onAccept" field as
// a Connection it can hand to a Protocol. The acceptor lives on the game I/O
// context, so everything runs on the draw thread. It listens on 127.0.0.1
// unless the caller names another address.
class Server : public LuaObject
{
public:
    // Throws a system error naming the failed step.
    Server(uint16_t port, std::string_view address);
    ~Server() override;

    // A listening server, or null after logging "Failed to initialize server: ...".
    static std::shared_ptr<Server> create(uint16_t port, std::string_view address = "127.0.0.1");

    void acceptNext();
    void close();
    bool isOpen() const { return m_isOpen; }

    uint16_t localPort() const;

protected:
    // Once per completed accept, with a connection that is connected only on
    // success; the base calls the script's "onAccept".
    virtual void onAccept(const std::shared_ptr<Connection>& connection, const std::error_code& error);

private:
    bool m_isOpen = true;
    asio::ip::tcp::acceptor m_acceptor;
};

using ServerPtr = std::shared_ptr<Server>;
