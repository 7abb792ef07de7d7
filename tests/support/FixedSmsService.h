#pragma once
// Plays the outside XML SMS service on 127.0.0.1 with answers the test fixes per operation: its
// description at /SMSATT.asmx?WSDL and its SOAP port at /SMSATT.asmx. Each operation answers its result
// word and, where the operation has one, its Result element (a price list, or the invoice's bytes). Every
// call is recorded with its parameters.
#include "support/LocalHttpServer.h"

#include <pugixml.hpp>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kord::test {

class TFixedSmsService {
public:
    struct TCall {
        std::string Operation;
        std::map<std::string, std::string> Params;
    };

    TFixedSmsService() : FServer([this](const THttpRequest& request) { return Answer(request); }) {}

    std::string DescriptionUrl() const { return FServer.Url("/SMSATT.asmx?WSDL"); }

    // The answer word of an operation ("GetBalance", "GetPrice", ...); empty until set.
    void SetResult(const std::string& operation, const std::string& result) {
        std::lock_guard lock(FLock);
        FResults[operation] = result;
    }
    // The price-list document that GetPrice returns.
    void SetPriceList(const std::string& document) {
        std::lock_guard lock(FLock);
        FPriceList = document;
    }
    // The bytes that GetAccount returns.
    void SetInvoice(const std::string& bytes) {
        std::lock_guard lock(FLock);
        FInvoice = bytes;
    }
    std::vector<TCall> Calls() const {
        std::lock_guard lock(FLock);
        return FCalls;
    }
    // The parameters of the last call of the operation; empty when none came.
    std::map<std::string, std::string> LastCall(const std::string& operation) const {
        std::lock_guard lock(FLock);
        for (auto call = FCalls.rbegin(); call != FCalls.rend(); ++call)
            if (call->Operation == operation) return call->Params;
        return {};
    }

private:
    static std::string Escaped(const std::string& text) {
        pugi::xml_document document;
        document.append_child("x").text() = text.c_str();
        std::ostringstream out;
        document.first_child().first_child().print(out, "", pugi::format_raw);
        return out.str();
    }

    THttpResponse Answer(const THttpRequest& request) {
        THttpResponse response;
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
        pugi::xml_document document;
        document.load_string(request.Body.c_str());
        pugi::xml_node call = document.first_child().first_element_by_path("soap:Body").first_child();
        TCall made{call.name(), {}};
        for (pugi::xml_node param : call.children())
            made.Params[param.name()] = param.text().as_string();
        std::lock_guard lock(FLock);
        FCalls.push_back(made);
        std::string extra;
        if (made.Operation == "GetPrice") extra = "<Result>" + Escaped(FPriceList) + "</Result>";
        if (made.Operation == "GetAccount")
            extra = "<Result>" +
                    Base64Encode(reinterpret_cast<const uint8_t*>(FInvoice.data()), FInvoice.size()) +
                    "</Result>";
        const std::string& operation = made.Operation;
        response.Body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
                        operation + "Response xmlns=\"http://smsatt.tessornet.test/\"><" + operation +
                        "Result>" + Escaped(FResults[operation]) + "</" + operation + "Result>" + extra +
                        "</" + operation + "Response></soap:Body></soap:Envelope>";
        return response;
    }

    std::string Description() const {
        std::string bindings;
        for (const char* name : {"GetBalance", "GetPrice", "GetAccount", "Registration", "ActivationAccount"})
            bindings += std::string("<wsdl:operation name=\"") + name +
                        "\"><soap:operation soapAction=\"http://smsatt.tessornet.test/" + name +
                        "\" style=\"document\"/></wsdl:operation>";
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><wsdl:definitions "
               "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
               "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:tns=\"http://smsatt.tessornet.test/\" "
               "targetNamespace=\"http://smsatt.tessornet.test/\"><wsdl:binding name=\"SMSATTSoap\" "
               "type=\"tns:SMSATTSoap\">" +
               bindings +
               "</wsdl:binding><wsdl:service name=\"SMSATT\"><wsdl:port name=\"SMSATTSoap\" "
               "binding=\"tns:SMSATTSoap\"><soap:address location=\"" +
               FServer.Url("/SMSATT.asmx") + "\"/></wsdl:port></wsdl:service></wsdl:definitions>";
    }

    mutable std::mutex FLock;
    std::map<std::string, std::string> FResults;
    std::string FPriceList;
    std::string FInvoice;
    std::vector<TCall> FCalls;
    TLocalHttpServer FServer;
};

} // namespace kord::test
