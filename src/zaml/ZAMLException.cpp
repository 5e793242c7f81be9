#include "zaml/ZAMLException.h"

#include "zaml/ZAMLNode.h"

namespace {

std::string composeMessage(const ZAMLNode* node, std::string_view error, int line)
{
    std::string message = "ZAML error";
    // A node's source already carries its line; only the parser passes one,
    // together with the document.
    if (node && !node->source().empty()) {
        message += " in '";
        message += node->source();
        message += "'";
        if (line >= 0) {
            message += " at line ";
            message += std::to_string(line);
        }
    }
    message += ": ";
    message += error;
    return message;
}

} // namespace

ZAMLException::ZAMLException(const ZAMLNode& node, std::string_view error, int line)
    : m_message(composeMessage(&node, error, line))
{}

ZAMLException::ZAMLException(const ZAMLNodePtr& node, std::string_view error, int line)
    : m_message(composeMessage(node.get(), error, line))
{}
