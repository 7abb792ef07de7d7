#pragma once
// Typed access to the elements of the XML documents the SMS services exchange. A binding is a small
// value that keeps its document alive. Reading a child element that is missing creates it empty, so
// children stand in the order in which they were first read or written; integers are read from the
// text and a text that is not one raises an error naming the node.
#include "rtl/Exception.h"

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kord {

class EXmlBindingError : public Exception {
public:
    using Exception::Exception;
};

using TXMLDocumentPtr = std::shared_ptr<pugi::xml_document>;

// A new document with the declaration of XML version "1.0".
TXMLDocumentPtr NewXMLDocument();
// A document read from a file or from text; EXmlBindingError when it is not a well-formed document.
TXMLDocumentPtr LoadXMLDocument(const std::filesystem::path& fileName);
TXMLDocumentPtr ParseXMLDocument(std::string_view text);
// The document element named name: created in an empty document; EXmlBindingError when the document
// element has another name.
pugi::xml_node BindDocumentElement(const TXMLDocumentPtr& document, const char* name);
// The binding of type T over the document element named name (BindDocumentElement).
template <class T>
T BindDocument(const TXMLDocumentPtr& document, const char* name);

// Sets the encoding named in the declaration.
void SetXMLDocumentEncoding(const TXMLDocumentPtr& document, const char* encoding);
// The document as UTF-8 text, its lines ending with lineBreak; indented by two blanks a level.
std::string XMLDocumentText(const pugi::xml_document& document, bool indent, const char* lineBreak = "\n");

class TXMLNode {
public:
    TXMLNode() = default;
    TXMLNode(TXMLDocumentPtr document, pugi::xml_node node) : FDocument(std::move(document)), FNode(node) {}

    pugi::xml_node GetNode() const { return FNode; }
    const TXMLDocumentPtr& GetDocument() const { return FDocument; }
    // The path of the element from the document element ("answer/info"), for messages.
    std::string GetPath() const;

protected:
    // The child element of that name, made empty at the end when there is none.
    pugi::xml_node Child(const char* name) const;
    template <class T>
    T ChildAs(const char* name) const {
        return T(FDocument, Child(name));
    }
    std::string GetChildText(const char* name) const;
    void SetChildText(const char* name, std::string_view value) const;
    int32_t GetChildInteger(const char* name) const;
    void SetChildInteger(const char* name, int32_t value) const;
    std::string GetAttributeText(const char* name) const;
    void SetAttributeText(const char* name, std::string_view value) const;
    int32_t GetAttributeInteger(const char* name) const;
    void SetAttributeInteger(const char* name, int32_t value) const;

private:
    TXMLDocumentPtr FDocument;
    pugi::xml_node FNode;
};

// The text as a 32-bit integer (blanks around it allowed); EXmlBindingError naming the node otherwise.
int32_t XMLTextToInteger(std::string_view text, const std::string& nodeName);
int64_t XMLTextToInt64(std::string_view text, const std::string& nodeName);

// The child elements of one name under a parent, in document order.
class TXMLElementList {
public:
    TXMLElementList(TXMLDocumentPtr document, pugi::xml_node parent, const char* itemTag)
        : FDocument(std::move(document)), FParent(parent), FItemTag(itemTag) {}

    int32_t GetCount() const;

protected:
    // EXmlBindingError for an index outside 0..count-1.
    pugi::xml_node Item(int32_t index) const;
    // A new item after the last child of the parent.
    pugi::xml_node AddItem() const;
    // A new item at the index (before the item there; at the end for the count); EXmlBindingError
    // for an index outside 0..count.
    pugi::xml_node InsertItem(int32_t index) const;
    const TXMLDocumentPtr& GetDocument() const { return FDocument; }

private:
    TXMLDocumentPtr FDocument;
    pugi::xml_node FParent;
    const char* FItemTag;
};

// A list whose items are bindings of type T.
template <class T>
class TXMLNodeList : public TXMLElementList {
public:
    using TXMLElementList::TXMLElementList;
    T Get(int32_t index) const { return T(GetDocument(), Item(index)); }
    T operator[](int32_t index) const { return Get(index); }
    T Add() const { return T(GetDocument(), AddItem()); }
    T Insert(int32_t index) const { return T(GetDocument(), InsertItem(index)); }
};

template <class T>
T BindDocument(const TXMLDocumentPtr& document, const char* name) {
    return T(document, BindDocumentElement(document, name));
}

} // namespace kord
