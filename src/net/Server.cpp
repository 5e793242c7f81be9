/*
 * Opens a listening acceptor and reports each completed accept to the script field. Every
 * acceptNext() arms a single accept, so the script calls it again for the next connection.
 * create() turns a constructor exception into a log line and a null pointer.
 */
#include "net/Server.h"

#include "core/Logger.h"
#include "net/Connection.h"
#include "stdext/format.h"

Server::Server(uint16_t port, std::string_view address) : m_acceptor(Connection::ioContext())
{
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(std::string(address)), port);
    m_acceptor.open(endpoint.protocol());
    // Has to precede bind to take effect; it lets the port be bound again while old connections
    // linger in TIME_WAIT.
    m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
}

Server::~Server()
{
    std::error_code ignored;
    m_acceptor.close(ignored);
}

std::shared_ptr<Server> Server::create(uint16_t port, std::string_view address)
{
    try {
        return std::make_shared<Server>(port, address);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to initialize server: %s", e.what()));
        return nullptr;
    }
}

void Server::acceptNext()
{
    auto connection = std::make_shared<Connection>();
    connection->setAccepting();
    // The handler holds the server and the connection until the accept completes. This needs a
    // server owned by a shared_ptr, as create() returns.
    auto self = std::static_pointer_cast<Server>(shared_from_this());
    m_acceptor.async_accept(connection->socket(), [self, connection](const std::error_code& error) {
        if (!error)
            connection->setAccepted();
        else
            connection->close();
        self->onAccept(connection, error);
    });
}

void Server::onAccept(const std::shared_ptr<Connection>& connection, const std::error_code& error)
{
    luaCallLuaField("onAccept", connection, error.message(), error.value());
}

void Server::close()
{
    m_isOpen = false;
    // A pending accept completes with an aborted error, so onAccept can still run after close().
    m_acceptor.cancel();
    m_acceptor.close();
}

uint16_t Server::localPort() const
{
    std::error_code error;
    const auto endpoint = m_acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}
