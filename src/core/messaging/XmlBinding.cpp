/*
 * Loads, creates and writes XML documents with pugixml and implements the bindings over their
 * elements. A document comes from NewXMLDocument or one of the readers, BindDocumentElement finds
 * or makes its root, and TXMLNode and TXMLElementList then work on handles into that shared tree.
 * Because handles are not copies, const methods can still change the document. Integer reads pass
 * through XMLTextToInt64, and errors carry the path of the node concerned.
 */
#include "core/messaging/XmlBinding.h"

#include "rtl/StringUtils.h"

#include <charconv>
#include <climits>
#include <sstream>

namespace kord {

namespace {

const char* const SNotADocument = "The XML document cannot be read: %s";
const char* const SOtherDocument = "The XML document holds \"%s\", not \"%s\"";
const char* const SNotAnInteger = "The value of \"%s\" is not an integer: \"%s\"";
const char* const SIndexOutOfRange = "There is no \"%s\" item %s";

TXMLDocumentPtr CheckParsed(TXMLDocumentPtr document, const pugi::xml_parse_result& result) {
    if (!result) throw EXmlBindingError(StrFormat(SNotADocument, {result.description()}));
    if (!document->document_element())
        throw EXmlBindingError(StrFormat(SNotADocument, {"no document element"}));
    return document;
}

} // namespace

TXMLDocumentPtr NewXMLDocument() {
    auto document = std::make_shared<pugi::xml_document>();
    document->append_child(pugi::node_declaration).append_attribute("version") = "1.0";
    return document;
}

TXMLDocumentPtr LoadXMLDocument(const std::filesystem::path& fileName) {
    auto document = std::make_shared<pugi::xml_document>();
    // parse_default drops the declaration, so it is asked for explicitly; otherwise
    // XMLDocumentText would write a loaded document back without one.
    const auto result = document->load_file(fileName.c_str(), pugi::parse_default | pugi::parse_declaration);
    return CheckParsed(document, result);
}

TXMLDocumentPtr ParseXMLDocument(std::string_view text) {
    auto document = std::make_shared<pugi::xml_document>();
    const auto result = document->load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_auto);
    return CheckParsed(document, result);
}

pugi::xml_node BindDocumentElement(const TXMLDocumentPtr& document, const char* name) {
    pugi::xml_node element = document->document_element();
    // A new document has a declaration but no element yet, so the root is made here. A document
    // with another root is refused rather than given a second one.
    if (!element) return document->append_child(name);
    if (std::string_view(element.name()) != name)
        throw EXmlBindingError(StrFormat(SOtherDocument, {element.name(), name}));
    return element;
}

void SetXMLDocumentEncoding(const TXMLDocumentPtr& document, const char* encoding) {
    pugi::xml_node declaration = document->first_child();
    if (declaration.type() != pugi::node_declaration) {
        // XML requires the declaration to come first in the document and version to come before
        // encoding, hence the prepend and the order of the attributes.
        declaration = document->prepend_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
    }
    pugi::xml_attribute attribute = declaration.attribute("encoding");
    if (!attribute) attribute = declaration.append_attribute("encoding");
    // Assigns the value of the attribute, not the handle. Just the declared name changes:
    // XMLDocumentText writes UTF-8 whatever stands here.
    attribute = encoding;
}

std::string XMLDocumentText(const pugi::xml_document& document, bool indent, const char* lineBreak) {
    std::ostringstream out;
    // The declaration the document holds is written as it stands; none is made up.
    const unsigned flags = indent ? pugi::format_indent : pugi::format_raw;
    document.save(out, "  ", flags | pugi::format_no_declaration, pugi::encoding_utf8);
    std::string text = out.str();
    if (std::string_view(lineBreak) != "\n") text = StrReplace(text, "\n", lineBreak);
    return text;
}

int64_t XMLTextToInt64(std::string_view text, const std::string& nodeName) {
    const std::string_view trimmed = StrTrim(text);
    int64_t value = 0;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    // from_chars does not accept a leading plus, so it is skipped: " +42 " gives 42. A lone "+"
    // leaves nothing to read and fails.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up: "12a" stops at the "a" and is refused, as are an empty text
    // and a number beyond 64 bits.
    if (trimmed.empty() || error != std::errc() || end != last)
        throw EXmlBindingError(StrFormat(SNotAnInteger, {nodeName, text}));
    return value;
}

int32_t XMLTextToInteger(std::string_view text, const std::string& nodeName) {
    const int64_t value = XMLTextToInt64(text, nodeName);
    // Parsed in 64 bits first, so 2147483648 is recognized as too large instead of wrapping to a
    // negative number.
    if (value < INT32_MIN || value > INT32_MAX)
        throw EXmlBindingError(StrFormat(SNotAnInteger, {nodeName, text}));
    return static_cast<int32_t>(value);
}

std::string TXMLNode::GetPath() const {
    std::string path;
    // Climbs from the element and puts each parent's name in front: "info", then "answer/info".
    // The document node above the root is not an element and ends the loop.
    for (pugi::xml_node node = FNode; node && node.type() == pugi::node_element; node = node.parent())
        path = path.empty() ? std::string(node.name()) : std::string(node.name()) + "/" + path;
    return path;
}

pugi::xml_node TXMLNode::Child(const char* name) const {
    pugi::xml_node child = FNode.child(name);
    pugi::xml_node parent = FNode; // a handle: the copy changes the same element
    return child ? child : parent.append_child(name);
}

std::string TXMLNode::GetChildText(const char* name) const {
    return Child(name).text().get();
}

void TXMLNode::SetChildText(const char* name, std::string_view value) const {
    Child(name).text().set(std::string(value).c_str());
}

int32_t TXMLNode::GetChildInteger(const char* name) const {
    // A missing child is created empty by the read, and its empty text then raises the error, so
    // the new element remains in the document.
    return XMLTextToInteger(GetChildText(name), GetPath() + "/" + name);
}

void TXMLNode::SetChildInteger(const char* name, int32_t value) const {
    Child(name).text().set(value);
}

std::string TXMLNode::GetAttributeText(const char* name) const {
    // pugixml gives a null handle for a missing attribute, and its value is an empty string.
    // GetAttributeInteger therefore raises an error for a missing attribute.
    return FNode.attribute(name).value();
}

void TXMLNode::SetAttributeText(const char* name, std::string_view value) const {
    pugi::xml_attribute attribute = FNode.attribute(name);
    pugi::xml_node element = FNode;
    if (!attribute) attribute = element.append_attribute(name);
    // A string_view need not end with a zero, which set_value expects, hence the temporary string.
    attribute.set_value(std::string(value).c_str());
}

int32_t TXMLNode::GetAttributeInteger(const char* name) const {
    return XMLTextToInteger(GetAttributeText(name), GetPath() + "@" + name);
}

void TXMLNode::SetAttributeInteger(const char* name, int32_t value) const {
    SetAttributeText(name, std::to_string(value));
}

int32_t TXMLElementList::GetCount() const {
    int32_t count = 0;
    // Counted afresh on each call, so items added or removed through other bindings are seen.
    // Children with other names are passed over.
    for (pugi::xml_node item = FParent.child(FItemTag); item; item = item.next_sibling(FItemTag))
        ++count;
    return count;
}

pugi::xml_node TXMLElementList::Item(int32_t index) const {
    if (index >= 0) {
        int32_t position = 0;
        // The index counts matching children alone: among a, b, a the item 1 of "a" is the third
        // child.
        for (pugi::xml_node item = FParent.child(FItemTag); item; item = item.next_sibling(FItemTag))
            if (position++ == index) return item;
    }
    throw EXmlBindingError(StrFormat(SIndexOutOfRange, {FItemTag, std::to_string(index)}));
}

pugi::xml_node TXMLElementList::AddItem() const {
    pugi::xml_node parent = FParent;
    return parent.append_child(FItemTag);
}

pugi::xml_node TXMLElementList::InsertItem(int32_t index) const {
    // With two items, index 2 appends, while 3 or -1 reaches Item and raises its error before
    // anything is inserted.
    if (index == GetCount()) return AddItem();
    pugi::xml_node parent = FParent;
    return parent.insert_child_before(FItemTag, Item(index));
}

} // namespace kord
