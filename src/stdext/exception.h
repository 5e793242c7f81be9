/*
 * Defines the exception base with a stored message and a conversion error whose message names the
 * two types involved. The conversion error is normally made through make_cast_exception, which
 * fills in the text before handing it over.
 */
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "stdext/demangle.h"
#include "stdext/format.h"

namespace stdext {

// Base of the system's exceptions: one message, printf-style constructors.
class exception : public std::exception
{
public:
    exception() = default;
    exception(std::string message) : m_what(std::move(message)) {}
    // A null pointer becomes an empty message, since std::string must not be built from null.
    exception(const char* message) : m_what(message ? message : "") {}

    // Needs at least one argument, so a lone "100%" takes the constructor above and its percent
    // sign stays literal.
    template<typename Arg, typename... Args>
    exception(const char* format, const Arg& arg, const Args&... args) : m_what(format_string(format, arg, args...)) {}

    ~exception() noexcept override = default;
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

// Raised by the conversions; carries its own message, set by setMessage.
class cast_exception : public exception
{
public:
    cast_exception() = default;
    ~cast_exception() noexcept override = default;

    template<typename From, typename To>
    void setMessage()
    {
        // For int and bool this reads "failed to cast value of type 'int' to type 'bool'".
        m_castMessage = "failed to cast value of type '" + cpp_type_name<From>() + "' to type '" + cpp_type_name<To>() + "'";
    }

    // Replaces the base's text; it is empty until setMessage has run.
    const char* what() const noexcept override { return m_castMessage.c_str(); }

private:
    std::string m_castMessage;
};

template<typename From, typename To>
cast_exception make_cast_exception()
{
    cast_exception e;
    e.setMessage<From, To>();
    return e;
}

} // namespace stdext
