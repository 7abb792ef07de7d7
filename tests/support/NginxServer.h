#pragma once
// A real nginx in front of a FastCGI service for the tests and benchmarks: the site of deploy/ (TLS with
// a certificate made here for 127.0.0.1, its upstream the given FastCGI address) in a configuration of its
// own in a temporary folder, on a free loopback port, run as the current user; nothing of the system's nginx
// is used or touched. Also serves the files of the folder's "static" subfolder under /static/. And a small
// HTTPS client over libcurl that trusts that certificate.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "support/LoopbackCertificate.h"
#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kord::test {

class TNginxServer {
public:
    // The site file of deploy/, taken from the source folder ($KORD_SOURCE_DIR, else the compiled-in
    // one), passing to the service on a loopback port.
    explicit TNginxServer(int fastcgiPort) : TNginxServer("127.0.0.1:" + std::to_string(fastcgiPort)) {}
    // The same for a FastCGI address as nginx writes it: "unix:/path" or "host:port".
    explicit TNginxServer(const std::string& fastcgiAddress) {
        char pattern[] = "/tmp/kordnginx.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("Cannot make a folder for nginx");
        FFolder = pattern;
        std::filesystem::create_directories(FFolder / "tmp");
        std::filesystem::create_directories(FFolder / "static");
        FCertificate = FFolder / "kord.crt";
        MakeLoopbackCertificate(FCertificate, FFolder / "kord.key");
        std::string site = ReadSite();
        // The HTTPS server of the site, on a loopback port of the test's, with the test's certificate.
        site = site.substr(0, site.find("# Plain HTTP only"));
        Replace(site, "    listen [::]:443 ssl;\n", "");
        Replace(site, "/etc/kord/tls/kord.crt", FCertificate.string());
        Replace(site, "/etc/kord/tls/kord.key", (FFolder / "kord.key").string());
        Replace(site, "server unix:/run/kord/web.sock;", "server " + fastcgiAddress + ";");
        Replace(site, "    location / {\n        return 404;\n    }",
                "    location /static/ {\n        root " + FFolder.string() + ";\n    }");
        for (int attempt = 0; attempt < 5 && FPid <= 0; ++attempt) {
            FPort = FreeLoopbackPort();
            std::string server = site;
            Replace(server, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(FPort) + " ssl;");
            WriteConfiguration(server);
            Start();
        }
        if (FPid <= 0) throw std::runtime_error("nginx did not start: " + ReadText(FFolder / "error.log"));
    }
    ~TNginxServer() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
    TNginxServer(const TNginxServer&) = delete;
    TNginxServer& operator=(const TNginxServer&) = delete;

    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(FPort) + path;
    }
    const std::filesystem::path& Certificate() const { return FCertificate; }
    std::filesystem::path StaticFolder() const { return FFolder / "static"; }

private:
    static std::string ReadText(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string ReadSite() {
        const char* source = std::getenv("KORD_SOURCE_DIR");
        const std::filesystem::path folder = source && *source ? source : KORD_SOURCE_FOLDER;
        const std::string site = ReadText(folder / "deploy" / "nginx-kord.conf");
        if (site.empty()) throw std::runtime_error("deploy/nginx-kord.conf is missing");
        return site;
    }
    static void Replace(std::string& text, const std::string& what, const std::string& with) {
        const size_t at = text.find(what);
        if (at == std::string::npos) throw std::runtime_error("The nginx site has no \"" + what + "\"");
        text.replace(at, what.size(), with);
    }

    void WriteConfiguration(const std::string& site) {
        std::ofstream out(FFolder / "nginx.conf", std::ios::trunc);
        out << "daemon off;\nworker_processes 1;\npid nginx.pid;\nerror_log error.log warn;\n";
        // As root the workers would otherwise run as nobody, who cannot use the temporary folder.
        if (geteuid() == 0) {
            const passwd* user = getpwuid(geteuid());
            const group* grp = getgrgid(getegid());
            if (user && grp) out << "user " << user->pw_name << " " << grp->gr_name << ";\n";
        }
        out << "events { worker_connections 1024; }\n"
               "http {\n"
               "    access_log off;\n"
               "    client_body_temp_path tmp/body;\n    fastcgi_temp_path tmp/fastcgi;\n"
               "    proxy_temp_path tmp/proxy;\n    uwsgi_temp_path tmp/uwsgi;\n    scgi_temp_path "
               "tmp/scgi;\n"
               "    default_type application/json;\n"
            << site << "}\n";
    }

    void Start() {
        const std::string prefix = FFolder.string() + "/";
        std::string program = "nginx";
        for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"})
            if (std::filesystem::exists(candidate)) program = candidate;
        std::vector<std::string> args = {program, "-p", prefix, "-c", "nginx.conf", "-e", "error.log"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return; // could not bind: another port
            if (LoopbackPortAnswers(FPort)) {
                FPid = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    std::filesystem::path FFolder;
    std::filesystem::path FCertificate;
    int FPort = 0;
    pid_t FPid = 0;
};

struct THttpAnswer {
    long Status = 0;
    std::string Body;
    std::string Headers;
};

// One HTTPS client connection (kept alive between requests) that trusts the server's certificate.
class THttpsClient {
public:
    // sourceAddress: the local address to connect from (another loopback address is another client
    // address for the server); empty for the system's choice.
    explicit THttpsClient(const std::filesystem::path& certificate, const std::string& sourceAddress = {})
        : FCurl(curl_easy_init()) {
        curl_easy_setopt(FCurl, CURLOPT_CAINFO, certificate.c_str());
        if (!sourceAddress.empty())
            curl_easy_setopt(FCurl, CURLOPT_INTERFACE, ("host!" + sourceAddress).c_str());
        curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(FCurl, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &THttpsClient::Collect);
        curl_easy_setopt(FCurl, CURLOPT_HEADERFUNCTION, &THttpsClient::Collect);
    }
    ~THttpsClient() { curl_easy_cleanup(FCurl); }
    THttpsClient(const THttpsClient&) = delete;
    THttpsClient& operator=(const THttpsClient&) = delete;

    // user empty: no credentials. Raises when the request fails below HTTP.
    THttpAnswer Get(const std::string& url, const std::string& user = {}, const std::string& password = {},
                    const std::string& method = "GET") {
        THttpAnswer answer;
        curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(FCurl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, &answer.Body);
        curl_easy_setopt(FCurl, CURLOPT_HEADERDATA, &answer.Headers);
        if (user.empty()) {
            curl_easy_setopt(FCurl, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
            curl_easy_setopt(FCurl, CURLOPT_USERPWD, nullptr);
        } else {
            curl_easy_setopt(FCurl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            const std::string userPassword = user + ":" + password;
            curl_easy_setopt(FCurl, CURLOPT_USERPWD, userPassword.c_str());
        }
        const CURLcode code = curl_easy_perform(FCurl);
        if (code != CURLE_OK)
            throw std::runtime_error(std::string("HTTPS request failed: ") + curl_easy_strerror(code));
        curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &answer.Status);
        return answer;
    }

private:
    static size_t Collect(char* data, size_t size, size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }
    CURL* FCurl;
};

} // namespace kord::test
