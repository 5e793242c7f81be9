#include "net/Connection.h"
#include "core/StartupOrder.h"

namespace {
asio::io_context g_gameIoContext ZANTOR_STARTUP(GameIoContext);
std::vector<Connection::OutputBufferPtr> g_outputBufferPool ZANTOR_STARTUP(OutputBufferPool);
}

asio::io_context& Connection::ioContext() { return g_gameIoContext; }

std::vector<Connection::OutputBufferPtr>& Connection::outputBufferPool() { return g_outputBufferPool; }

void Connection::poll()
{
    g_gameIoContext.restart();
    g_gameIoContext.poll();
}

void Connection::terminate()
{
    g_gameIoContext.stop();
    g_outputBufferPool.clear();
}
