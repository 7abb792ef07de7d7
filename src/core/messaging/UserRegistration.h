/*
 * Gives each attribute of the registration message a typed getter and setter, all forwarding to
 * the attribute access of TXMLNode with a fixed attribute name. No value is cached, so a getter
 * sees what the document holds at that moment.
 */
#pragma once
// The XML SMS service's account registration: document element "message" whose attributes carry the
// account and its contact person; phone numbers hold digits only.
#include "core/messaging/XmlBinding.h"

namespace kord::UserRegistration {

// Holds a shared pointer to the document and a handle to the element, so copies of a binding read
// and change the same element.
class TXMLMessageType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    // A missing attribute reads as an empty string and is not created by reading, unlike a missing
    // child element.
    std::string Get_Login() const { return GetAttributeText("login"); }
    std::string Get_Password() const { return GetAttributeText("password"); }
    std::string Get_Mobtelefon() const { return GetAttributeText("mobtelefon"); }
    std::string Get_Tipe() const { return GetAttributeText("tipe"); }
    std::string Get_Secondname() const { return GetAttributeText("secondname"); }
    std::string Get_Firstname() const { return GetAttributeText("firstname"); }
    std::string Get_Email() const { return GetAttributeText("email"); }
    std::string Get_Telefone() const { return GetAttributeText("telefone"); }
    std::string Get_Partner() const { return GetAttributeText("partner"); }
    // Const because the document changes, not the binding. The first write appends the attribute,
    // so attributes stand in the order they were first set; the text is passed on unchecked.
    void Set_Login(std::string_view value) const { SetAttributeText("login", value); }
    void Set_Password(std::string_view value) const { SetAttributeText("password", value); }
    void Set_Mobtelefon(std::string_view value) const { SetAttributeText("mobtelefon", value); }
    void Set_Tipe(std::string_view value) const { SetAttributeText("tipe", value); }
    void Set_Secondname(std::string_view value) const { SetAttributeText("secondname", value); }
    void Set_Firstname(std::string_view value) const { SetAttributeText("firstname", value); }
    void Set_Email(std::string_view value) const { SetAttributeText("email", value); }
    void Set_Telefone(std::string_view value) const { SetAttributeText("telefone", value); }
    void Set_Partner(std::string_view value) const { SetAttributeText("partner", value); }
};

TXMLMessageType Getmessage(const TXMLDocumentPtr& document);
TXMLMessageType Loadmessage(const std::filesystem::path& fileName);
TXMLMessageType Newmessage();

} // namespace kord::UserRegistration
