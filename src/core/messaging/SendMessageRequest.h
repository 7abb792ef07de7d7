/*
 * Gives typed access to the send request's XML tree. The request leads to the shapka and to the
 * list of messages, and each message leads to its own list of recipients; the accessors on the way
 * read and write by element or attribute name. The setters are const because they change the
 * document behind the node, so a request passed by const reference can still be filled. XML
 * distinguishes letter case, so names such as "Text" and "url" must keep their spelling.
 */
#pragma once
// The XML SMS service's send request: document element "request" with a "shapka" (sender, delivery
// date, window and time zone) and one "message" per text, each with its recipients ("abonent").
#include "core/messaging/XmlBinding.h"

namespace kord::SendMessageRequest {

// The three numbers are attributes of one element, passed on as plain text with no check of their
// format here.
class TXMLVPhoneType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    std::string Get_Mobile() const { return GetAttributeText("mobile"); }
    std::string Get_Work() const { return GetAttributeText("work"); }
    std::string Get_Fax() const { return GetAttributeText("fax"); }
    void Set_Mobile(std::string_view value) const { SetAttributeText("mobile", value); }
    void Set_Work(std::string_view value) const { SetAttributeText("work", value); }
    void Set_Fax(std::string_view value) const { SetAttributeText("fax", value); }
};

class TXMLVAdressType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    // The one numeric field of the address; as an integer it cannot carry leading zeros or
    // letters.
    int32_t Get_Zipcode() const { return GetAttributeInteger("zipcode"); }
    std::string Get_Country() const { return GetAttributeText("country"); }
    std::string Get_Region() const { return GetAttributeText("region"); }
    std::string Get_City() const { return GetAttributeText("city"); }
    std::string Get_Street() const { return GetAttributeText("street"); }
    std::string Get_Post_box() const { return GetAttributeText("post_box"); }
    void Set_Zipcode(int32_t value) const { SetAttributeInteger("zipcode", value); }
    void Set_Country(std::string_view value) const { SetAttributeText("country", value); }
    void Set_Region(std::string_view value) const { SetAttributeText("region", value); }
    void Set_City(std::string_view value) const { SetAttributeText("city", value); }
    void Set_Street(std::string_view value) const { SetAttributeText("street", value); }
    void Set_Post_box(std::string_view value) const { SetAttributeText("post_box", value); }
};

class TXMLAbonentType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    std::string Get_Phone() const { return GetAttributeText("phone"); }
    // The answer repeats this number in the "number_sms" of an "info" element, which is how a
    // result is traced back to the recipient.
    int32_t Get_Number_sms() const { return GetAttributeInteger("number_sms"); }
    void Set_Phone(std::string_view value) const { SetAttributeText("phone", value); }
    void Set_Number_sms(int32_t value) const { SetAttributeInteger("number_sms", value); }
};

using TXMLAbonentTypeList = TXMLNodeList<TXMLAbonentType>;

// The simple fields are child elements, unlike the attributes of a recipient. vPhone and vAdress
// have no setter here: they are filled through the setters of the node that the getter returns.
class TXMLMessageType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    std::string Get_Type_() const { return GetChildText("Type"); }
    std::string Get_Text() const { return GetChildText("Text"); }
    // The list is bound to this message's node, so Add on it creates the recipient under this
    // message.
    TXMLAbonentTypeList Get_Abonent() const { return {GetDocument(), GetNode(), "abonent"}; }
    std::string Get_Url() const { return GetChildText("url"); }
    std::string Get_Descr() const { return GetChildText("descr"); }
    std::string Get_VName() const { return GetChildText("vName"); }
    TXMLVPhoneType Get_VPhone() const { return ChildAs<TXMLVPhoneType>("vPhone"); }
    std::string Get_VOrganisation() const { return GetChildText("vOrganisation"); }
    std::string Get_VPosition() const { return GetChildText("vPosition"); }
    std::string Get_VEmail() const { return GetChildText("vEmail"); }
    std::string Get_VSait() const { return GetChildText("vSait"); }
    TXMLVAdressType Get_VAdress() const { return ChildAs<TXMLVAdressType>("vAdress"); }
    std::string Get_VNote() const { return GetChildText("vNote"); }
    // SendMessageRequest_AddSms writes "sms" here; the value is not checked against a list of
    // kinds.
    void Set_Type_(std::string_view value) const { SetChildText("Type", value); }
    void Set_Text(std::string_view value) const { SetChildText("Text", value); }
    void Set_Url(std::string_view value) const { SetChildText("url", value); }
    void Set_Descr(std::string_view value) const { SetChildText("descr", value); }
    void Set_VName(std::string_view value) const { SetChildText("vName", value); }
    void Set_VOrganisation(std::string_view value) const { SetChildText("vOrganisation", value); }
    void Set_VPosition(std::string_view value) const { SetChildText("vPosition", value); }
    void Set_VEmail(std::string_view value) const { SetChildText("vEmail", value); }
    void Set_VSait(std::string_view value) const { SetChildText("vSait", value); }
    void Set_VNote(std::string_view value) const { SetChildText("vNote", value); }
};

using TXMLMessageTypeList = TXMLNodeList<TXMLMessageType>;

// SendMessageRequest_Create sets the sender in every request but the other fields under
// conditions, so code that reads a shapka has to expect them to be missing.
class TXMLShapkaType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    std::string Get_Sender() const { return GetChildText("Sender"); }
    std::string Get_Date() const { return GetChildText("Date"); }     // "dd.mm.yyyy h:nn:ss"
    std::string Get_TimeIn() const { return GetChildText("TimeIn"); } // "hh:nn"
    std::string Get_TimeOut() const { return GetChildText("TimeOut"); }
    int32_t Get_TimeZone() const { return GetChildInteger("TimeZone"); }
    void Set_Sender(std::string_view value) const { SetChildText("Sender", value); }
    // Takes finished text: the caller formats the date first, for example as "05.03.2024 0:00:00".
    void Set_Date(std::string_view value) const { SetChildText("Date", value); }
    void Set_TimeIn(std::string_view value) const { SetChildText("TimeIn", value); }
    void Set_TimeOut(std::string_view value) const { SetChildText("TimeOut", value); }
    void Set_TimeZone(int32_t value) const { SetChildInteger("TimeZone", value); }
};

// Has no setters of its own, as its content sits in the single shapka and in the messages, of
// which there can be several.
class TXMLRequestType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    TXMLShapkaType Get_Shapka() const { return ChildAs<TXMLShapkaType>("shapka"); }
    TXMLMessageTypeList Get_Message() const { return {GetDocument(), GetNode(), "message"}; }
};

TXMLRequestType Getrequest(const TXMLDocumentPtr& document);
TXMLRequestType Loadrequest(const std::filesystem::path& fileName);
TXMLRequestType Newrequest();

} // namespace kord::SendMessageRequest
