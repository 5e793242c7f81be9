/*
 * Parses a text list of what a registration installs into rows, declarations and group switches,
 * and answers questions about them. load() reads the file line by line and throws at the first
 * line that fits no known form, so a caller never gets half a list. A group's switch line has to
 * stand above the rows that use the group.
 */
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
        int line = 0;
    };
    // An empty base is what tells a singleton table from a class, so a class line without a base
    // is refused.
    struct Declaration
    {
        std::string name;
        std::string base; // empty for a singleton table
        // Whether the registration declares it today (a trailing "off" says
        // it does not yet).
        bool on = true;
        int line = 0;
        bool isClass() const { return !base.empty(); }
    };

    std::vector<Row> rows;
    std::vector<Declaration> declarations;
    // A subset of groups, which also holds the groups switched off.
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
    // The pointer leads into the declarations vector, so it lasts only as long as this object and
    // until that vector changes. Null means the name isn't declared.
    const Declaration* declaration(const std::string& name) const
    {
        for (const Declaration& declaration : declarations)
            if (declaration.name == name)
                return &declaration;
        return nullptr;
    }

    static FrameworkRows load(const std::string& fileName = "framework_rows.txt")
    {
        const auto file = testsupport::sourceDir() / "tests/bindings" / fileName;
        std::ifstream in(file);
        if (!in)
            throw std::runtime_error("cannot read " + file.string());
        FrameworkRows list;
        std::string line;
        int lineNumber = 0;
        // The optional last word of a declaration.
        const auto state = [&line](const std::string& word) {
            // A missing word counts as "on", so only the exceptions need a mark.
            if (word.empty() || word == "on")
                return true;
            if (word == "off")
                return false;
            throw std::runtime_error("bad declaration state: " + line);
        };
        while (std::getline(in, line)) {
            ++lineNumber;
            // The # must be the first character. A line of blanks alone isn't empty and ends in
            // the "bad line" error.
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream words(line);
            std::string first, second, third, fourth, fifth, extra;
            // Words that aren't there stay empty, so the checks below tell the length of a line by
            // its first empty word. A sixth word fits no form.
            words >> first >> second >> third >> fourth >> fifth >> extra;
            if (!extra.empty())
                throw std::runtime_error("bad line: " + line);
            if (first == "declare" && second == "singleton" && fifth.empty()) {
                list.declarations.push_back({ third, {}, state(fourth), lineNumber });
            } else if (first == "declare" && second == "class" && !fourth.empty()) {
                // "declare class Player Creature off" gives the name Player, the base Creature and
                // on = false.
                list.declarations.push_back({ third, fourth, state(fifth), lineNumber });
            } else if (first == "switch" && fourth.empty()) {
                list.groups.insert(second);
                if (third == "on")
                    list.groupsOn.insert(second);
                else if (third != "off")
                    throw std::runtime_error("bad switch line: " + line);
            } else if (!third.empty() && fourth.empty()) {
                // Without this check a misspelt group would simply look switched off.
                if (!list.groups.count(first))
                    throw std::runtime_error("row of a group without a switch line: " + line);
                list.rows.push_back({ first, second, third, lineNumber });
            } else {
                throw std::runtime_error("bad line: " + line);
            }
        }
        return list;
    }
};

} // namespace bindingstest
