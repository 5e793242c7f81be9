#include "runtime/Event.h"

void Event::execute()
{
    // Taken out first so that the callable is released even when it throws
    // and a plain event can never run twice.
    EventCallback callback = std::move(m_callback);
    m_callback = nullptr;
    if (!m_canceled && !m_executed && callback) {
        callback();
        m_executed = true;
    }
}

void Event::cancel()
{
    m_canceled = true;
    m_callback = nullptr;
}
