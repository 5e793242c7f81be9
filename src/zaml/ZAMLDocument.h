#pragma once

#include <iosfwd>
#include <string>

#include "zaml/ZAMLNode.h"

// The root of a markup file: no tag and no value, the file's top-level nodes
// as children, and as source the name it was parsed from or saved to.
// The two members that take a file name are file work, done through the
// resource manager: they are defined with it, in core (ZAMLDocumentFiles.cpp),
// so a program that uses them links core; the markup layer itself uses only
// the stream and text forms.
class ZAMLDocument : public ZAMLNode
{
public:
    static ZAMLDocumentPtr create();

    // Resolves the name against the running script's directory, reads the
    // file through the resource manager and parses it with the resolved name
    // as source. Raises ZAMLException for bad markup and for an empty file,
    // and lets the resource manager's error for a missing file pass.
    static ZAMLDocumentPtr parse(const std::string& fileName);
    // Reads the whole stream; raises ZAMLException when the stream is not
    // good before reading or the markup is bad.
    static ZAMLDocumentPtr parse(std::istream& in, const std::string& source);

    // The top-level nodes. Unlike a node's view, this one holds the
    // document: a document is often read straight from parse, a temporary.
    ZAMLNodeChildren children() const { return ZAMLNodeChildren(shared_from_this()); }

    // The top-level nodes as markup text, followed by one line feed.
    std::string emit() const override;

    // Sets the source to the file name and writes the text there (relative to
    // the write directory, through a temporary file and a rename). False, with
    // the file system's error logged, when the file cannot be written.
    bool save(const std::string& fileName);

protected:
    ZAMLDocument() = default;
};
