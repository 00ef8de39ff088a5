/*
 * Reads and writes a small subset of XML as a tree of nodes. The parser is recursive descent over
 * one text with a shared cursor: parse skips the prologue, readElement reads a tag and its
 * attributes, and readContent calls readElement again for children. Failure travels back as false
 * while the first message is kept, and parse then returns an empty root. Writing escapes the same
 * five entities that decoding understands; other entities, DOCTYPE, CDATA and processing
 * instructions are rejected.
 */
#include "ovpreset/Xml.h"

#include <string_view>
#include <unordered_set>

namespace ovpreset
{

namespace
{
// Bounds the recursion between readElement and readContent. The root is depth 0, so 33 nested
// levels pass and the next one fails.
constexpr int maxDepth = 32;

bool isWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isWhitespaceOnly (const std::string& s)
{
    for (char c : s)
        if (!isWhitespace (c))
            return false;
    return true;
}
} // namespace

//==============================================================================
const std::string* XmlNode::findAttribute (const std::string& attributeName) const
{
    for (const auto& a : attributes)
        if (a.first == attributeName)
            return &a.second;
    return nullptr;
}

// The default stands in only for a missing attribute; one that is present but empty yields an
// empty string.
std::string XmlNode::getAttribute (const std::string& attributeName,
                                   const std::string& defaultValue) const
{
    const auto* v = findAttribute (attributeName);
    return v != nullptr ? *v : defaultValue;
}

// Replaces in place, so an existing attribute keeps its position when the node is written.
void XmlNode::setAttribute (const std::string& attributeName, const std::string& value)
{
    for (auto& a : attributes)
    {
        if (a.first == attributeName)
        {
            a.second = value;
            return;
        }
    }
    attributes.emplace_back (attributeName, value);
}

//==============================================================================
bool decodeXmlEntities (const std::string& text, std::string& out, std::string& error)
{
    // Clearing first means out must not be the same string as text. After a failure, out holds
    // whatever was decoded up to that point.
    out.clear();
    out.reserve (text.size());

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '&')
        {
            out += text[i];
            continue;
        }

        // The longest supported names have four letters, so six characters are enough to find the
        // semicolon, and a stray '&' does not search the rest of the text.
        const auto semi = std::string_view (text).substr (i + 1, 6).find (';');
        if (semi == std::string_view::npos)
        {
            error = "unterminated entity";
            return false;
        }

        const std::string_view name (text.data() + i + 1, semi);
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else
        {
            error = "unsupported entity &" + std::string (name) + ";";
            return false;
        }
        // Lands on the semicolon, and the loop's ++i steps past it. For "&amp;" at i = 0, semi is
        // 3 and i becomes 4. Decoded output is not scanned again, so "&amp;lt;" gives "&lt;".
        i += semi + 1;
    }
    return true;
}

// Escapes both kinds of quote as well, so one function serves attribute values and element text.
std::string escapeXml (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (char c : text)
    {
        switch (c)
        {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Appends to out, two spaces of indent per level. Element and attribute names are written
// unescaped, so callers must supply valid ones.
void writeXmlElement (const XmlNode& node, std::string& out, int depth)
{
    const std::string indent (static_cast<std::size_t> (depth < 0 ? 0 : depth) * 2, ' ');
    out += indent;
    out += '<';
    out += node.name;

    for (const auto& a : node.attributes)
    {
        out += ' ';
        out += a.first;
        out += "=\"";
        out += escapeXml (a.second);
        out += '"';
    }

    if (node.children.empty() && node.text.empty())
    {
        out += "/>\n";
        return;
    }

    // No line break follows the tag here, so an element with text but no children reads back
    // without added whitespace.
    out += '>';
    if (!node.text.empty())
        out += escapeXml (node.text);

    if (!node.children.empty())
    {
        out += '\n';
        for (const auto& child : node.children)
            writeXmlElement (child, out, depth + 1);
        out += indent;
    }

    out += "</";
    out += node.name;
    out += ">\n";
}

//==============================================================================
bool XmlParser::fail (const std::string& message, std::size_t offset)
{
    if (error.empty())
        error = message + " at byte " + std::to_string (offset);
    return false;
}

// Needs pos to be no greater than the text size, since substr throws beyond it. At the very end
// the view is empty and no marker matches.
bool XmlParser::startsWith (const char* s) const
{
    return std::string_view (text).substr (pos).starts_with (s);
}

void XmlParser::skipWhitespace()
{
    while (!atEnd() && isWhitespace (text[pos]))
        ++pos;
}

// Skips whitespace and comments around the root element, and at most one XML declaration when
// allowed. Reaching the end of the text counts as success; the caller decides whether that is
// acceptable.
bool XmlParser::skipMisc (bool allowDeclaration)
{
    for (;;)
    {
        skipWhitespace();
        const auto start = pos;

        if (startsWith ("<!--"))
        {
            // Searching from start + 4 keeps the opening dashes from serving as the closing ones,
            // as they would in "<!-->".
            const auto end = text.find ("-->", start + 4);
            if (end == std::string::npos)
                return fail ("unterminated comment", start);
            pos = end + 3;
            continue;
        }

        if (allowDeclaration && startsWith ("<?xml"))
        {
            const auto end = text.find ("?>", start);
            if (end == std::string::npos)
                return fail ("unterminated XML declaration", start);
            pos = end + 2;
            allowDeclaration = false;
            continue;
        }

        if (startsWith ("<!") || startsWith ("<?"))
            return fail ("unsupported XML construct", start);

        return true;
    }
}

bool XmlParser::readName (std::string& out)
{
    if (atEnd() || !isNameStart (text[pos]))
        return fail ("expected a name", pos);

    const auto start = pos;
    while (!atEnd() && isNameChar (text[pos]))
        ++pos;
    out.assign (text, start, pos - start);
    return true;
}

// Starts just after the element name and consumes the tag through '>' or '/>'. isEmpty is set only
// on success and tells readElement whether content follows.
bool XmlParser::readAttributes (XmlNode& node, bool& isEmpty)
{
    // Names are slices of the document, so the duplicate check stays linear on hostile input.
    std::unordered_set<std::string_view> seen;

    for (;;)
    {
        const auto before = pos;
        skipWhitespace();
        const bool skippedWhitespace = pos != before;

        // Both tag endings are tested before the whitespace rule, so "<a/>" and "<a>" need no
        // space, while a="1"b="2" is refused.
        if (startsWith ("/>"))
        {
            pos += 2;
            isEmpty = true;
            return true;
        }
        if (startsWith (">"))
        {
            pos += 1;
            isEmpty = false;
            return true;
        }
        if (atEnd())
            return fail ("unexpected end of document inside <" + node.name + ">", text.size());

        if (!skippedWhitespace)
            return fail ("expected whitespace before an attribute in <" + node.name + ">", pos);

        const auto nameStart = pos;
        std::string name;
        if (!readName (name))
            return false;

        // Views the document and not the local name, whose string is moved into the node below
        // while the set still needs the key.
        const std::string_view nameView (text.data() + nameStart, pos - nameStart);
        if (!seen.insert (nameView).second)
            return fail ("duplicate attribute '" + name + "'", pos);

        skipWhitespace();
        if (atEnd() || text[pos] != '=')
            return fail ("expected '=' after attribute '" + name + "'", pos);
        ++pos;
        skipWhitespace();

        if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
            return fail ("expected a quoted value for attribute '" + name + "'", pos);

        const char quote = text[pos++];
        const auto valueStart = pos;
        for (;;)
        {
            if (atEnd())
                return fail ("unterminated attribute value for '" + name + "'", text.size());
            if (text[pos] == '<')
                return fail ("'<' is not allowed inside an attribute value", pos);
            // Only the quote that opened the value closes it, so the other kind may appear inside
            // unescaped.
            if (text[pos] == quote)
                break;
            ++pos;
        }

        std::string value, entityError;
        if (!decodeXmlEntities (text.substr (valueStart, pos - valueStart), value, entityError))
            return fail (entityError, pos);

        ++pos; // closing quote
        node.attributes.emplace_back (std::move (name), std::move (value));
    }
}

// Reads up to and including the matching end tag. Character data from around children and comments
// is joined into one string: "a<b/>c" gives the text "ac".
bool XmlParser::readContent (XmlNode& node, int depth)
{
    std::string raw;

    while (!atEnd())
    {
        // Order matters: comments and end tags must be recognised before the general "<!"
        // rejection and the '<' that starts a child.
        if (startsWith ("<!--"))
        {
            const auto start = pos;
            const auto end = text.find ("-->", start + 4);
            if (end == std::string::npos)
                return fail ("unterminated comment", start);
            pos = end + 3;
            continue;
        }

        if (startsWith ("</"))
        {
            pos += 2;
            std::string endName;
            if (!readName (endName))
                return false;
            skipWhitespace();
            if (atEnd() || text[pos] != '>')
                return fail ("expected '>' closing </" + endName + ">", pos);
            ++pos;

            if (endName != node.name)
                return fail ("</" + endName + "> does not close <" + node.name + ">", pos);

            std::string decoded, entityError;
            if (!decodeXmlEntities (raw, decoded, entityError))
                return fail (entityError, pos);

            // Drops the whitespace that indentation leaves between children. Other text is kept
            // whole, including its leading and trailing spaces.
            if (!decoded.empty() && !isWhitespaceOnly (decoded))
                node.text = std::move (decoded);
            return true;
        }

        if (startsWith ("<!") || startsWith ("<?"))
            return fail ("unsupported XML construct", pos);

        if (text[pos] == '<')
        {
            node.children.emplace_back();
            // The reference to the new child stays valid during the call, because deeper levels
            // add to that child's own list and not to this one.
            if (!readElement (node.children.back(), depth + 1))
                return false;
            continue;
        }

        raw += text[pos++];
    }

    return fail ("unexpected end of document inside <" + node.name + ">", text.size());
}

bool XmlParser::readElement (XmlNode& node, int depth)
{
    if (depth > maxDepth)
        return fail ("element nesting too deep", pos);

    if (atEnd() || text[pos] != '<')
        return fail ("expected '<'", pos);
    ++pos;

    if (!readName (node.name))
        return false;

    bool isEmpty = false;
    if (!readAttributes (node, isEmpty))
        return false;

    return isEmpty || readContent (node, depth);
}

XmlParseResult XmlParser::parse()
{
    XmlParseResult result;
    // Resetting the cursor and the message lets the same parser run again from the start.
    pos = 0;
    error.clear();

    // Skips a UTF-8 byte order mark. Offsets in error messages still count its three bytes.
    if (std::string_view (text).starts_with ("\xEF\xBB\xBF"))
        pos = 3;

    if (!skipMisc (true))
    {
        result.error = error;
        return result;
    }

    // Reached for text holding nothing but whitespace, comments or a declaration.
    if (atEnd())
    {
        result.error = "empty document";
        return result;
    }

    // The second skipMisc runs only after the root was read, and it no longer accepts a
    // declaration. Clearing the root on failure keeps a half-read tree from reaching the caller.
    if (!readElement (result.root, 0) || !skipMisc (false))
    {
        result.root = {};
        result.error = error;
        return result;
    }

    // A second root element or loose text after the first ends up here. No message has been stored
    // yet, so fail records this one.
    if (!atEnd())
    {
        fail ("unexpected content after the root element", pos);
        result.root = {};
        result.error = error;
        return result;
    }

    result.ok = true;
    return result;
}

XmlParseResult parseXml (const std::string& text)
{
    XmlParser parser (text);
    return parser.parse();
}

} // namespace ovpreset
