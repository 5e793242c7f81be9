#pragma once

#include <string>
#include <typeinfo>

namespace stdext {

// The readable name of a type from its run-time type information, demangled
// once per type and cached; the reference stays valid for the program's life.
const std::string& demangle_type(const std::type_info& type);

template<typename T>
const std::string& cpp_type_name()
{
    static const std::string& name = demangle_type(typeid(T));
    return name;
}

} // namespace stdext
