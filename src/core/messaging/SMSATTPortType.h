#pragma once
// The SOAP port of the outside XML SMS service (service "SMSATT", port "SMSATTSoap"): account balance,
// price list, invoice, account registration and activation. Requests are document/literal SOAP 1.1
// envelopes in the service's namespace, encoded as UTF-8; the service's description (WSDL) gives the
// endpoint, the namespace and the action of each operation.
#include "core/messaging/SoapHttpClient.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kord {

// The service answered with a SOAP fault or with something that is not its answer.
class ESmsAttError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* SmsAttServiceName = "SMSATT";
inline constexpr const char* SmsAttPortName = "SMSATTSoap";
// The namespace the port uses when it is made without the service description.
inline constexpr const char* SmsAttNamespace = "http://tempuri.org/";

class TSMSATTPortType {
public:
    // Actions by operation name; an operation without one uses the namespace followed by its name.
    TSMSATTPortType(std::shared_ptr<TSoapHttpClient> client, std::string endpoint,
                    std::string serviceNamespace, std::map<std::string, std::string> actions = {});

    // The balance as a whole-number text, or an answer code.
    std::string GetBalance(const std::string& user, const std::string& password);
    // A billing answer code; result: the price-list document.
    std::string GetPrice(const std::string& user, const std::string& password, std::string& result);
    // A billing answer code; result: the invoice's bytes.
    std::string GetAccount(const std::string& user, const std::string& password, int32_t kolSms, double summa,
                           const std::string& firma, const std::string& inn, std::vector<uint8_t>& result);
    // A registration answer code for the registration document.
    std::string Registration(const std::string& message);
    // The credits granted as a whole-number text, or a registration answer code.
    std::string ActivationAccount(const std::string& user, const std::string& activationKod);

    const std::string& GetEndpoint() const { return FEndpoint; }
    const std::string& GetNamespace() const { return FNamespace; }
    const TSoapHttpClient& GetClient() const { return *FClient; }

private:
    struct TCallResult {
        std::string Result;                        // <operation>Result
        std::map<std::string, std::string> Values; // the answer's other elements by local name
    };
    using TParams = std::vector<std::pair<const char*, std::string>>;
    TCallResult Call(const std::string& operation, const TParams& params);

    std::shared_ptr<TSoapHttpClient> FClient;
    std::string FEndpoint;
    std::string FNamespace;
    std::map<std::string, std::string> FActions;
};

// The port of the service. With useWsdl the address is the service description's, which the client
// fetches and reads for the port "SMSATTSoap" of the service "SMSATT"; without it the address is the
// endpoint's. An empty address has no default here (the service's published addresses are configured
// with the settings): ESmsAttError. No client: a direct one.
std::unique_ptr<TSMSATTPortType> GetSMSATTPortType(bool useWsdl, const std::string& address,
                                                   std::shared_ptr<TSoapHttpClient> client = nullptr);

// Inside a handler: traces the exception being handled under "SMS Service error" and raises the
// operator's text of the SMS-service connection error instead.
[[noreturn]] void RaiseSmsAttError();
extern const char* const SSmsAttConnectionError;

} // namespace kord
