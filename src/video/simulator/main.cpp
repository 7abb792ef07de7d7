// KordDvrSimulator: plays network video recorders on loopback; see --help.
#include "video/simulator/DvrSimulator.h"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

using namespace kord::video;

// Options are handled from left to right, then the console runs until quit, exit or end of input.
// Exit codes: 0 for a normal end or --help, 2 without recorders, 1 for any standard exception,
// such as a bad option.
int main(int argc, char** argv) {
    try {
        TDvrSimulator simulator;
        std::string user = "admin", password;
        int recorders = 0;
        // Takes i by reference and advances it, so the loop does not read the value as the next
        // option.
        auto value = [&](int& i) -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(std::string(argv[i]) + " needs a value");
            return argv[++i];
        };
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--help" || a == "-h") {
                std::cout << TDvrSimulator::Help();
                return 0;
            } else if (a == "--user") {
                user = value(i);
            } else if (a == "--password-file") {
                // a file, not the text: a command line is for everyone on the machine to read
                const std::string file = value(i);
                std::ifstream in(file);
                if (!in) throw std::runtime_error("cannot read " + file);
                password.clear();
                // Only the first line counts, without its newline.
                std::getline(in, password);
            } else if (a == "--recorder") {
                const std::string v = value(i);
                const std::size_t colon = v.find(':');
                TDvrSimulator::TRecorderOptions options;
                // "A1:8" gives serial A1 with 8 channels; plain "A1" keeps the default of 4. A
                // count that is not a number makes stoi throw.
                options.Serial = v.substr(0, colon);
                if (colon != std::string::npos) options.Channels = std::stoi(v.substr(colon + 1));
                // Copies the login read so far, so --user and --password-file affect only the
                // recorders after them.
                options.User = user;
                options.Password = password;
                simulator.AddRecorder(options);
                ++recorders;
            } else {
                throw std::runtime_error("unknown option " + a + "; see --help");
            }
        }
        if (recorders == 0) {
            std::cerr << "No recorders; see --help\n";
            return 2;
        }
        simulator.Start();
        // Flushed so that a program reading through a pipe gets the ports before this one waits
        // for input.
        std::cout << simulator.Listing() << std::flush;
        for (std::string line; std::getline(std::cin, line);) {
            if (line == "quit" || line == "exit") break;
            const std::string reply = simulator.Execute(line);
            // Ends each non-empty reply with a newline, adding one only where it is missing.
            if (!reply.empty()) std::cout << reply << (reply.back() == '\n' ? "" : "\n") << std::flush;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "KordDvrSimulator: " << e.what() << '\n';
        return 1;
    }
}
