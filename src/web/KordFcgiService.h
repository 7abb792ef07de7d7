#pragma once
// The system's web service for a web front end, behind nginx (which terminates TLS and speaks FastCGI
// to it): JSON about the controllers and their inputs, outputs and readers under
// /api/devices/panels[/id[/inputs|outputs|readers[/n[/status]]]].
//
// Every request logs on with a web-access account (HTTP Basic credentials) and sees only the devices the
// account may see. Failed logons are counted per login and per client address and earn a growing delay
// (TWebLogonThrottle); each is traced with the address. Errors answer a status line and a JSON body
// {"error": text}. The model is read under the window notifier's, the database-client and the storage
// locks, as every other thread reads it, and held only while what the answer shows is read: the JSON is
// written after. An answer of the whole panel list is kept until the model changes (TWebAnswerCache) and
// sent again as it is to the same account asking the same.
#include "web/FcgiService.h"
#include "web/WebAnswerCache.h"
#include "web/WebLogon.h"
#include "web/WebLogonThrottle.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kord {

class TWebAccess;

class TKordFcgiService : public TFcgiService {
public:
    static constexpr int DefaultPort = 28004;
    // The loopback interface only: nginx in front is the service's one client.
    static std::string DefaultSocketSpecification() { return "127.0.0.1:" + std::to_string(DefaultPort); }

    explicit TKordFcgiService(const std::string& socketSpecification = DefaultSocketSpecification(),
                              const TWebLogonPolicy& logonPolicy = TWebLogonPolicy(),
                              int workerCount = MachineWorkerCount(),
                              const TFcgiTimeouts& timeouts = TFcgiTimeouts());
    ~TKordFcgiService() override;

    // Path helpers of the routes: each takes the first path word when it matches.
    static bool ExtractId(std::deque<std::string>& path, int64_t& value);
    static bool ExtractNextPath(std::deque<std::string>& path, const std::string& word);

    const TWebLogon& GetLogon() const { return FLogon; }

protected:
    void HandleRequest(TFcgiRequest& request) override;

private:
    // Checks credentials that were not verified before; raises the refusal, delayed when it must be.
    void CheckLogon(TFcgiRequest& request, const TWebCredentials& credentials,
                    const std::optional<std::string>& storedHash);

    TWebLogon FLogon;
    TWebLogonThrottle FThrottle;
    TWebAnswerCache FAnswers;
};

} // namespace kord
