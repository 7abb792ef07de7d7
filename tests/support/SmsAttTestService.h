/*
 * Answers HTTP requests as a SOAP service would, so that a client can be tested from reading the
 * description to parsing the results. The local server hands each request to Answer, which returns
 * the description, a 404, a fault or an operation's result. Answers depend on the request alone,
 * as nothing is remembered between calls except the server's own list of requests. The free
 * functions build and read the XML and can be used without the class.
 */
#pragma once
// Plays the outside XML SMS service on 127.0.0.1: its description at /SMSATT.asmx?WSDL and its SOAP
// port at /SMSATT.asmx. The account "Tessornet_01" with the password "Tessornet_01-sms" has a balance
// of 150; any other account gets "BadUser"; the user "fault" gets a SOAP fault.
#include "support/LocalHttpServer.h"

#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace kord::test {

// The closing slash matters: the soapAction values are made by appending "action/" and the
// operation's name directly.
inline constexpr const char* SmsAttTestNamespace = "http://smsatt.tessornet.test/";
inline constexpr const char* SmsAttTestLogin = "Tessornet_01";
inline constexpr const char* SmsAttTestPassword = "Tessornet_01-sms";
// Sent Base64-encoded by GetAccount, so a client that decodes the result must get exactly this
// text back.
inline constexpr const char* SmsAttTestInvoice = "%PDF-1.4 Tessornet_01 invoice";

// The SOAP envelope around an answer's body.
inline std::string SmsAttEnvelope(const std::string& body) {
    // The body is inserted as it is, so the caller must pass well-formed XML with its text already
    // escaped.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

// The service's description with its SOAP port at the endpoint (and a SOAP 1.2 port at another address
// that a client must not take).
inline std::string SmsAttDescription(const std::string& endpoint, const std::string& wrongPort) {
    std::string operations;
    std::string bindings;
    // These names must match the branches in Answer, or the description would offer an operation
    // that gets an empty result.
    for (const char* name : {"GetBalance", "GetPrice", "GetAccount", "Registration", "ActivationAccount"}) {
        operations += std::string("<wsdl:operation name=\"") + name + "\"/>";
        bindings += std::string("<wsdl:operation name=\"") + name + "\"><soap:operation soapAction=\"" +
                    SmsAttTestNamespace + "action/" + name + "\" style=\"document\"/></wsdl:operation>";
    }
    // The SOAP 1.2 port stands first, so a client that simply takes the first port ends up at
    // wrongPort instead of the endpoint.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<wsdl:definitions xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
                       "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:tns=\"") +
           SmsAttTestNamespace + "\" targetNamespace=\"" + SmsAttTestNamespace + "\">" +
           "<wsdl:portType name=\"SMSATTSoap\">" + operations + "</wsdl:portType>" +
           "<wsdl:binding name=\"SMSATTSoap\" type=\"tns:SMSATTSoap\"><soap:binding "
           "transport=\"http://schemas.xmlsoap.org/soap/http\"/>" +
           bindings + "</wsdl:binding>" +
           "<wsdl:service name=\"SMSATT\"><wsdl:port name=\"SMSATTSoap12\" binding=\"tns:SMSATTSoap12\">"
           "<soap12:address xmlns:soap12=\"http://schemas.xmlsoap.org/wsdl/soap12/\" location=\"" +
           wrongPort +
           "\"/></wsdl:port><wsdl:port name=\"SMSATTSoap\" binding=\"tns:SMSATTSoap\">"
           "<soap:address location=\"" +
           endpoint + "\"/></wsdl:port></wsdl:service></wsdl:definitions>";
}

// The operation of a SOAP request and its parameters by name.
inline std::pair<std::string, std::map<std::string, std::string>> ReadSmsAttCall(const std::string& body) {
    pugi::xml_document document;
    document.load_string(body.c_str());
    // pugixml compares names with their prefix and knows no namespaces, so the request must use
    // the prefix "soap" literally. By default it drops the XML declaration, which makes the
    // envelope the first child. Without a soap:Body the nodes are null, giving an empty name and
    // no parameters.
    pugi::xml_node call = document.first_child().first_element_by_path("soap:Body").first_child();
    std::map<std::string, std::string> params;
    for (pugi::xml_node param : call.children())
        params[param.name()] = param.text().as_string();
    // The name is copied into a string here, before the document that holds its characters is
    // destroyed.
    return {call.name(), params};
}

class TSmsAttTestService {
public:
    // The handler keeps this object's address, so the service must stay where it was made while
    // the server runs.
    TSmsAttTestService() : FServer([this](const THttpRequest& request) { return Answer(request); }) {}

    std::string DescriptionUrl() const { return FServer.Url("/SMSATT.asmx?WSDL"); }
    std::string EndpointUrl() const { return FServer.Url("/SMSATT.asmx"); }
    std::vector<THttpRequest> Requests() const { return FServer.Requests(); }

    // The operation of a SOAP request and its parameters by name.
    static std::pair<std::string, std::map<std::string, std::string>> ReadCall(const std::string& body) {
        return ReadSmsAttCall(body);
    }

private:
    THttpResponse Answer(const THttpRequest& request) {
        THttpResponse response;
        // The target is compared whole, query and letter case included, so "?wsdl" in small
        // letters gets the 404 below.
        if (request.Method == "GET" && request.Target == "/SMSATT.asmx?WSDL") {
            response.Body = Description();
            return response;
        }
        if (request.Method != "POST" || request.Target != "/SMSATT.asmx") {
            response.Status = 404;
            response.ContentType = "text/plain";
            response.Body = "not found";
            return response;
        }
        const auto [operation, params] = ReadCall(request.Body);
        // A missing parameter reads as empty, so a request without a user is answered as an
        // unknown account.
        auto param = [&](const char* name) {
            auto found = params.find(name);
            return found == params.end() ? std::string() : found->second;
        };
        // Checked before the operation and the password, so this user gets the fault from every
        // operation. SOAP 1.1 sends faults with HTTP status 500.
        if (param("User") == "fault") {
            response.Status = 500;
            response.Body =
                Envelope("<soap:Fault><faultcode>soap:Client</faultcode><faultstring>Server was unable "
                         "to process request</faultstring></soap:Fault>");
            return response;
        }
        const bool known = param("User") == SmsAttTestLogin && param("Password") == SmsAttTestPassword;
        std::string result;
        std::string extra;
        if (operation == "GetBalance") {
            result = known ? "150" : "BadUser";
        } else if (operation == "GetPrice") {
            result = known ? "successfully" : "BadUser";
            // The price list is escaped XML inside an element, so the client receives it as text
            // and has to parse it a second time. The price has a decimal comma, and the list is
            // sent for unknown accounts too.
            extra = "<Result>&lt;message&gt;&lt;row startrange=\"1\" finishrange=\"1000\" price=\"0,95\"/&gt;"
                    "&lt;/message&gt;</Result>";
        } else if (operation == "GetAccount") {
            result = known ? "successfully" : "BadUser";
            const std::string invoice = SmsAttTestInvoice;
            extra = "<Result>" +
                    Base64Encode(reinterpret_cast<const uint8_t*>(invoice.data()), invoice.size()) +
                    "</Result>";
        } else if (operation == "Registration") {
            // This operation and ActivationAccount do not look at the account.
            result = "successfully";
        } else if (operation == "ActivationAccount") {
            result = "25";
        }
        // For GetBalance this makes GetBalanceResponse around GetBalanceResult, with any extra
        // element after the result. An operation without a branch above gets an empty result under
        // its own name.
        response.Body = Envelope("<" + operation + "Response xmlns=\"" + SmsAttTestNamespace + "\"><" +
                                 operation + "Result>" + result + "</" + operation + "Result>" + extra +
                                 "</" + operation + "Response>");
        return response;
    }

    static std::string Envelope(const std::string& body) { return SmsAttEnvelope(body); }

    // Built on request, since the addresses come from the running server. A call to the wrong
    // port's address ends in the 404 of Answer.
    std::string Description() const { return SmsAttDescription(EndpointUrl(), FServer.Url("/wrong-port")); }

    TLocalHttpServer FServer;
};

} // namespace kord::test
