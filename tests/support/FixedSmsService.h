#pragma once
// Plays the outside XML SMS service on 127.0.0.1 with answers the test fixes per operation: its
// description at /SMSATT.asmx?WSDL and its SOAP port at /SMSATT.asmx. Each operation answers its result
// word and, where the operation has one, its Result element (a price list, or the invoice's bytes). Every
// call is recorded with its parameters.
#include "support/LocalHttpServer.h"
#include "support/SmsAttTestService.h"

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
        auto [operation, params] = ReadSmsAttCall(request.Body);
        TCall made{std::move(operation), std::move(params)};
        std::lock_guard lock(FLock);
        FCalls.push_back(made);
        std::string extra;
        if (made.Operation == "GetPrice") extra = "<Result>" + Escaped(FPriceList) + "</Result>";
        if (made.Operation == "GetAccount")
            extra = "<Result>" +
                    Base64Encode(reinterpret_cast<const uint8_t*>(FInvoice.data()), FInvoice.size()) +
                    "</Result>";
        const std::string& name = made.Operation;
        response.Body = SmsAttEnvelope("<" + name + "Response xmlns=\"" + SmsAttTestNamespace + "\"><" +
                                       name + "Result>" + Escaped(FResults[name]) + "</" + name + "Result>" +
                                       extra + "</" + name + "Response>");
        return response;
    }

    std::string Description() const {
        return SmsAttDescription(FServer.Url("/SMSATT.asmx"), FServer.Url("/wrong-port"));
    }

    mutable std::mutex FLock;
    std::map<std::string, std::string> FResults;
    std::string FPriceList;
    std::string FInvoice;
    std::vector<TCall> FCalls;
    TLocalHttpServer FServer;
};

} // namespace kord::test
