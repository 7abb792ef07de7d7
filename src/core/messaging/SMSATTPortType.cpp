/*
 * Carries the SMS service's operations over HTTP. Each public operation hands its name and ordered
 * parameters to Call, which builds a SOAP envelope, posts it through the client and splits the
 * answer into the operation's own result and its other elements; the operation then picks what it
 * returns. GetSMSATTPortType makes the port from a plain endpoint or from the service description.
 * Element names are matched without their prefixes, so the service may choose any prefix. An
 * answer that cannot be used surfaces as ESmsAttError.
 */
#include "core/messaging/SMSATTPortType.h"

#include "rtl/Base64.h"
#include "rtl/Trace.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace kord {

const char* const SSmsAttConnectionError =
    "SMS service connection error.\r\nPlease check your Internet connection or try again later.";

namespace {

const char* const SoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const SAddressNotSet = "The address of the SMS service is not set";
const char* const SNoPortInDescription = "The SMS service description at %s has no port SMSATTSoap of SMSATT";
const char* const SDescriptionNotRead = "The SMS service description at %s could not be read: HTTP status %s";
const char* const SNotAnAnswer = "The SMS service answered %s with HTTP status %s and no SOAP answer";
const char* const SFault = "The SMS service refused %s: %s";
const char* const SBadInvoice = "The SMS service sent an invoice that is not base64";

// Fills the "%s" marks from left to right, one argument each: SFault with "GetPrice" and "no user"
// becomes "The SMS service refused GetPrice: no user". Arguments beyond the last mark are dropped,
// and marks without an argument stay in the text.
std::string Substitute(std::string text, std::initializer_list<std::string> args) {
    for (const std::string& arg : args) {
        const auto at = text.find("%s");
        if (at == std::string::npos) break;
        text.replace(at, 2, arg);
    }
    return text;
}

// The part of a qualified name after its prefix.
const char* LocalName(const char* name) {
    // "soap:Body" gives "Body"; a name without a colon comes back whole. The result points into
    // the given string and lives no longer than it.
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

bool Named(const pugi::xml_node& node, const char* localName) {
    return std::strcmp(LocalName(node.name()), localName) == 0;
}

// Returns the first match among the direct child elements. A null pugixml node has no children, so
// a missing level gives a null node again and callers can nest lookups and test once at the end.
pugi::xml_node Child(const pugi::xml_node& node, const char* localName) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && Named(child, localName)) return child;
    return {};
}

pugi::xml_node ChildWithName(const pugi::xml_node& node, const char* localName, const char* name) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && Named(child, localName) &&
            std::strcmp(LocalName(child.attribute("name").value()), name) == 0)
            return child;
    return {};
}

std::string FormatDouble(double value) {
    // xsd:double, whatever the process locale says about decimal separators.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // Seventeen significant digits bring a double back unchanged, at the price of longer texts:
    // 0.1 is written as 0.10000000000000001.
    text.precision(17);
    text << value;
    return text.str();
}

} // namespace

// A null client is replaced here, so GetClient and Call can dereference FClient without a check.
TSMSATTPortType::TSMSATTPortType(std::shared_ptr<TSoapHttpClient> client, std::string endpoint,
                                 std::string serviceNamespace, std::map<std::string, std::string> actions)
    : FClient(client ? std::move(client) : std::make_shared<TSoapHttpClient>()),
      FEndpoint(std::move(endpoint)), FNamespace(std::move(serviceNamespace)), FActions(std::move(actions)) {}

TSMSATTPortType::TCallResult TSMSATTPortType::Call(const std::string& operation, const TParams& params) {
    pugi::xml_document request;
    pugi::xml_node declaration = request.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node envelope = request.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = SoapEnvelopeNamespace;
    envelope.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    pugi::xml_node call = envelope.append_child("soap:Body").append_child(operation.c_str());
    // The parameters are added without a prefix and inherit this default namespace; without it
    // they would belong to none.
    call.append_attribute("xmlns") = FNamespace.c_str();
    for (const auto& [name, value] : params)
        call.append_child(name).text() = value.c_str();
    std::ostringstream body;
    request.save(body, "", pugi::format_raw);

    const auto action = FActions.find(operation);
    // Plain concatenation, so the namespace has to bring its own separator, as SmsAttNamespace
    // does with its closing slash.
    const std::string soapAction = action != FActions.end() ? action->second : FNamespace + operation;
    const THttpAnswer answer = FClient->Post(FEndpoint, soapAction, body.str());

    pugi::xml_document document;
    const bool parsed = document.load_buffer(answer.Body.data(), answer.Body.size());
    pugi::xml_node answerBody = parsed ? Child(Child(document, "Envelope"), "Body") : pugi::xml_node();
    auto notAnAnswer = [&] {
        return ESmsAttError(Substitute(SNotAnAnswer, {operation, std::to_string(answer.Status)}));
    };
    if (!answerBody) throw notAnAnswer();
    // The fault is looked for before the status is judged: SOAP 1.1 sends faults with HTTP status
    // 500, so the other order would replace the service's own explanation with the general
    // message.
    if (pugi::xml_node fault = Child(answerBody, "Fault"))
        throw ESmsAttError(Substitute(SFault, {operation, Child(fault, "faultstring").text().as_string()}));
    pugi::xml_node response = Child(answerBody, (operation + "Response").c_str());
    // Integer division lets 200 to 299 pass; a response element that arrives with another status
    // is still refused.
    if (!response || answer.Status / 100 != 2) throw notAnAnswer();
    TCallResult result;
    const std::string resultName = operation + "Result";
    for (pugi::xml_node child : response.children()) {
        if (child.type() != pugi::node_element) continue;
        // For GetPrice, "GetPriceResult" goes to Result, while a sibling "Result" goes to Values
        // under that name. A repeated element overwrites the earlier one.
        if (resultName == LocalName(child.name()))
            result.Result = child.text().as_string();
        else
            result.Values[LocalName(child.name())] = child.text().as_string();
    }
    return result;
}

std::string TSMSATTPortType::GetBalance(const std::string& user, const std::string& password) {
    return Call("GetBalance", {{"User", user}, {"Password", password}}).Result;
}

std::string TSMSATTPortType::GetPrice(const std::string& user, const std::string& password,
                                      std::string& result) {
    TCallResult answer = Call("GetPrice", {{"User", user}, {"Password", password}});
    // operator[] yields an empty text when the answer has no "Result" element, so an absent price
    // list raises no error.
    result = answer.Values["Result"];
    return answer.Result;
}

std::string TSMSATTPortType::GetAccount(const std::string& user, const std::string& password, int32_t kolSms,
                                        double summa, const std::string& firma, const std::string& inn,
                                        std::vector<uint8_t>& result) {
    TCallResult answer = Call("GetAccount", {{"User", user},
                                             {"Password", password},
                                             {"KolSMS", std::to_string(kolSms)},
                                             {"Summa", FormatDouble(summa)},
                                             {"Firma", firma},
                                             {"INN", inn}});
    auto bytes = Base64Decode(answer.Values["Result"]);
    if (!bytes) throw ESmsAttError(SBadInvoice);
    // Assigned after decoding has succeeded, so the caller's bytes stay as they were when this
    // method throws.
    result = std::move(*bytes);
    return answer.Result;
}

std::string TSMSATTPortType::Registration(const std::string& message) {
    return Call("Registration", {{"Message", message}}).Result;
}

std::string TSMSATTPortType::ActivationAccount(const std::string& user, const std::string& activationKod) {
    return Call("ActivationAccount", {{"User", user}, {"ActivationKod", activationKod}}).Result;
}

std::unique_ptr<TSMSATTPortType> GetSMSATTPortType(bool useWsdl, const std::string& address,
                                                   std::shared_ptr<TSoapHttpClient> client) {
    if (address.empty()) throw ESmsAttError(SAddressNotSet);
    if (!client) client = std::make_shared<TSoapHttpClient>();
    if (!useWsdl) return std::make_unique<TSMSATTPortType>(std::move(client), address, SmsAttNamespace);

    const THttpAnswer answer = client->Get(address);
    if (answer.Status / 100 != 2)
        throw ESmsAttError(Substitute(SDescriptionNotRead, {address, std::to_string(answer.Status)}));
    pugi::xml_document description;
    const bool parsed = description.load_buffer(answer.Body.data(), answer.Body.size());
    pugi::xml_node definitions = parsed ? Child(description, "definitions") : pugi::xml_node();
    pugi::xml_node port =
        ChildWithName(ChildWithName(definitions, "service", SmsAttServiceName), "port", SmsAttPortName);
    const std::string endpoint = Child(port, "address").attribute("location").value();
    // One test covers a missing definitions, service, port, address or location, since each of
    // them ends in an empty text.
    if (endpoint.empty()) throw ESmsAttError(Substitute(SNoPortInDescription, {address}));

    std::map<std::string, std::string> actions;
    // The port refers to its binding by a qualified name such as "tns:SMSATTSoap", so the prefix
    // is cut before the lookup.
    pugi::xml_node binding =
        ChildWithName(definitions, "binding", LocalName(port.attribute("binding").value()));
    for (pugi::xml_node operation : binding.children()) {
        if (operation.type() != pugi::node_element || !Named(operation, "operation")) continue;
        pugi::xml_attribute action = Child(operation, "operation").attribute("soapAction");
        // The outer operation has the name, the inner one the action. An attribute that is present
        // but empty is stored, and Call then sends the empty action instead of building one.
        if (action) actions[operation.attribute("name").value()] = action.value();
    }
    std::string serviceNamespace = definitions.attribute("targetNamespace").value();
    if (serviceNamespace.empty()) serviceNamespace = SmsAttNamespace;
    return std::make_unique<TSMSATTPortType>(std::move(client), endpoint, std::move(serviceNamespace),
                                             std::move(actions));
}

// Throws the base Exception and not ESmsAttError, so a handler for ESmsAttError further out does
// not catch it.
void RaiseSmsAttError() {
    TraceException("SMS Service error");
    throw Exception(SSmsAttConnectionError);
}

} // namespace kord
