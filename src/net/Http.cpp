#include "net/Http.h"
#include "core/StartupOrder.h"

Http g_http ZANTOR_STARTUP(Http);

HttpResultPtr Http::getFile(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    // Downloads are stored by the worker thread while the resource manager and
    // the texture manager look them up from others: keep the map consistent.
    std::lock_guard lock(m_downloadsMutex);
    auto it = m_downloadFiles.find(std::string(path));
    return it == m_downloadFiles.end() ? nullptr : it->second;
}

void Http::addDownloadedFile(std::string path, HttpResultPtr result)
{
    std::lock_guard lock(m_downloadsMutex);
    m_downloadFiles[std::move(path)] = std::move(result);
}
