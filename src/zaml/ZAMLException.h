#pragma once

#include <string_view>

#include "stdext/exception.h"
#include "zaml/declarations.h"

// An error in a markup tree or text. The message names where the offending
// node came from: "ZAML error in '<source>' at line <n>: <text>", the source
// and line parts left out when the node has no source or no line is given.
class ZAMLException : public stdext::exception
{
public:
    ZAMLException(const ZAMLNode& node, std::string_view error, int line = -1);
    ZAMLException(const ZAMLNodePtr& node, std::string_view error, int line = -1);
    ~ZAMLException() noexcept override = default;

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};
