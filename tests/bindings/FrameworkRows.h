#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace bindingstest {

// The list of every function, singleton table and class a registration
// installs for scripts: the framework's (framework_rows.txt beside this file)
// or the game layer's (client_rows.txt).
struct FrameworkRows
{
    struct Row
    {
        std::string group;
        std::string table; // "global" for a global function
        std::string name;
    };
    struct Declaration
    {
        std::string name;
        std::string base; // empty for a singleton table
        bool isClass() const { return !base.empty(); }
    };

    std::vector<Row> rows;
    std::vector<Declaration> declarations;
    std::set<std::string> groupsOn;
    std::set<std::string> groups;

    bool isOn(const Row& row) const { return groupsOn.count(row.group) != 0; }
    bool lists(const std::string& table, const std::string& name) const
    {
        for (const Row& row : rows)
            if (row.table == table && row.name == name)
                return true;
        return false;
    }

    static FrameworkRows load(const std::string& fileName = "framework_rows.txt")
    {
        const auto file = testsupport::sourceDir() / "tests/bindings" / fileName;
        std::ifstream in(file);
        if (!in)
            throw std::runtime_error("cannot read " + file.string());
        FrameworkRows list;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream words(line);
            std::string first, second, third, fourth;
            words >> first >> second >> third >> fourth;
            if (first == "declare" && second == "singleton") {
                list.declarations.push_back({ third, {} });
            } else if (first == "declare" && second == "class") {
                list.declarations.push_back({ third, fourth });
            } else if (first == "switch") {
                list.groups.insert(second);
                if (third == "on")
                    list.groupsOn.insert(second);
                else if (third != "off")
                    throw std::runtime_error("bad switch line: " + line);
            } else if (!third.empty() && fourth.empty()) {
                if (!list.groups.count(first))
                    throw std::runtime_error("row of a group without a switch line: " + line);
                list.rows.push_back({ first, second, third });
            } else {
                throw std::runtime_error("bad line: " + line);
            }
        }
        return list;
    }
};

} // namespace bindingstest
