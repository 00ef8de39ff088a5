#pragma once

// A small XML reader and writer for preset files: one root, nested elements, attributes,
// character data, the five predefined entities, comments and a leading declaration.
// Bytes are handled as bytes; nothing is decoded or normalised.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ovpreset
{

struct XmlNode
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlNode> children;
    std::string text;

    const std::string* findAttribute (const std::string& attributeName) const;
    std::string getAttribute (const std::string& attributeName,
                              const std::string& defaultValue = {}) const;
    void setAttribute (const std::string& attributeName, const std::string& value);
};

struct XmlParseResult
{
    bool ok = false;
    XmlNode root;
    std::string error;
};

/** The reader's working state. */
struct XmlParser
{
    explicit XmlParser (const std::string& documentText)
        : text (documentText)
    {
    }

    const std::string& text;
    std::size_t pos = 0;
    std::string error;

    XmlParseResult parse();

private:
    bool fail (const std::string& message, std::size_t offset);
    bool atEnd() const { return pos >= text.size(); }
    bool startsWith (const char* s) const;
    void skipWhitespace();
    bool skipMisc (bool allowDeclaration);
    bool readName (std::string& out);
    bool readElement (XmlNode& node, int depth);
    bool readAttributes (XmlNode& node, bool& isEmpty);
    bool readContent (XmlNode& node, int depth);
};

XmlParseResult parseXml (const std::string& text);

/** Appends the element and its descendants, indented by two spaces per depth level. */
void writeXmlElement (const XmlNode& node, std::string& out, int depth);

std::string escapeXml (const std::string& text);

/** Decodes the five predefined entities. On failure returns false with `error` set to
    "unterminated entity" or "unsupported entity &name;" and leaves `out` unspecified. */
bool decodeXmlEntities (const std::string& text, std::string& out, std::string& error);

} // namespace ovpreset
