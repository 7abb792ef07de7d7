// Prints the attendance time lines of one stored cardholder over a period: connects to the database of
// the registry file's "DatabaseServer", logs on with an operator's login and password read from
// standard input (one line each), and writes one line per time-line type. Deviations within the
// cardholder's scheme tolerances are forgiven, as the reports forgive them; totals are elapsed time.
#include "core/attendance/ElapsedTime.h"
#include "core/attendance/TimeRegistration.h"
#include "core/database/OBClient.h"
#include "core/database/base/OBException.h"
#include "core/model/Root.h"
#include "core/personnel/CardHolder.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/WindowNotifier.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using namespace kord;

namespace {

void PrintHelp() {
    std::cout << "kord-attendance " << SoftwareVersionText
              << ": the attendance time lines of one cardholder over a period.\n"
                 "\n"
                 "Usage: kord-attendance --person NAME --from DATE --to DATE\n"
                 "  --person NAME   the cardholder's name as stored\n"
                 "  --from DATE     the first day, YYYY-MM-DD\n"
                 "  --to DATE       the last day (included), YYYY-MM-DD\n"
                 "  --help          this text\n"
                 "\n"
                 "The database is the registry file's \"DatabaseServer\" ($KORD_REGISTRY, else\n"
                 "/etc/kord/registry.ini, else ~/.config/kord/registry.ini). The operator's login and\n"
                 "password are read from standard input, one line each. Every line printed is a type,\n"
                 "its total (hours:minutes:seconds of elapsed time) and its intervals within the period.\n"
                 "Late and early coming, absence, early and late leaving up to the tolerances of the\n"
                 "cardholder's worktime scheme are forgiven.\n"
                 "Exit status: 0 done, 1 an error, 2 a wrong command line.\n";
}

// Gives nothing for text that is no date. Empty text fails too, which is how main notices that
// --from or --to was left out.
std::optional<double> ParseDate(const std::string& text) {
    int year = 0, month = 0, day = 0, used = 0;
    // %n stores the number of characters read without adding to the count of 3, so comparing it
    // with the length rejects trailing text: "2024-02-28x" yields three numbers, but 10 of 11
    // characters. The widths are upper limits, so "2024-2-8" passes. The month's range is tested
    // before DaysInMonth is asked about it.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 ||
        used != static_cast<int>(text.size()) || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || year < 1900)
        return std::nullopt;
    return EncodeDate(year, month, day);
}

std::string FormatTotal(double days) {
    // Rounding to whole seconds before splitting keeps a part from showing as 60. Hours do not
    // wrap at a day: 1.5 days are 129600 seconds, printed as 36:00:00.
    const long long seconds = std::llround(days * 86400);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The line's part inside the period: its total and its intervals.
std::string Describe(const TTimeLine* line, const TInterval& period) {
    double total = 0;
    std::string intervals;
    // A type without a line is walked as an empty list and prints as 0:00:00 with no intervals.
    for (const TInterval& interval : line ? line->GetIntervalArray() : TIntervalDynArray{}) {
        // An interval that crosses the period's edge counts with its inner part alone, in the
        // total and in the text.
        const TInterval part = IntersectIntervals(interval, period);
        if (IsEmptyInterval(part)) continue;
        total += ElapsedDays(part);
        if (!intervals.empty()) intervals += ", ";
        intervals += FormatDateTime("yyyy-mm-dd hh:nn:ss", part.Start) + " - " +
                     FormatDateTime("yyyy-mm-dd hh:nn:ss", part.Finish);
    }
    return FormatTotal(total) + (intervals.empty() ? "" : "  " + intervals);
}

// Does not return null: no match, a second match and a person group each raise. The scan runs on
// after the first match, because that is how a duplicate name is found.
TCardHolder* FindPerson(const std::string& name) {
    TCardHolder* found = nullptr;
    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i) {
        TCardHolder* holder = Personnel->GetCardHolder(i);
        if (!holder || holder->GetName() != name) continue;
        if (found) throw Exception("Several cardholders are named \"" + name + "\"");
        found = holder;
    }
    if (!found) throw Exception("No cardholder is named \"" + name + "\"");
    if (!found->GetWorktimeSupported())
        throw Exception("\"" + name + "\" is a person group; give the name of a person");
    return found;
}

int Run(const std::string& name, double from, double to) {
    std::string login, password;
    if (!std::getline(std::cin, login) || !std::getline(std::cin, password))
        throw Exception("The login and the password are read from standard input, one line each");
    const std::string connectionString =
        TClientAbstract::ConnectionStringForDataSource(TClientAbstract::GetFinalDataSource());
    // Every workstation's list of connected programs shows the tool while it works.
    SetDatabaseApplicationName("kord-attendance");
    DatabaseClient().Connect(login, password, connectionString);
    // The password is not needed after logging on, so its characters are overwritten.
    password.assign(password.size(), '\0');
    // Both dates stand for the start of their day, so one day is added to include the last: the
    // same date for --from and --to gives a period of one day.
    const TInterval period{from, to + 1};
    TTimeRegistrationResult result;
    DoInTransaction(
        [&] {
            // Loads the model that FindPerson searches, so it comes first; the calculation runs in
            // the same transaction. The result is declared outside because it is printed after the
            // transaction has ended.
            Root().Initialize(DatabaseClient().GetStorage());
            TCardHolder* holder = FindPerson(name);
            TStayingInData batch;
            batch.SetCardHolders({holder});
            TTimeRegistrationTypes all;
            all.set();
            TWorktimeDeviationTypes tolerated;
            tolerated.set();
            // Both sets are full: each type of time line is asked for, and each kind of deviation
            // is forgiven up to the scheme's tolerance.
            GetTimeRegistration(holder, period, PrepareTimeRegistrationRequest(all, tolerated), tolerated,
                                &batch, result);
        },
        "Cannot load data from database", true);
    // The names and the results share one index, so the lines come out in the order of the types.
    for (size_t type = 0; type < TimeRegistrationTypeCount; ++type)
        std::cout << TimeRegistrationTypeStrings[type] << ": " << Describe(result[type].get(), period)
                  << "\n";
    {
        // The lock order of the whole system: the window notifier, then the database client.
        TWindowNotifierLock notifications;
        // The model is cleared while the client is still connected, and one lock covers both
        // steps.
        Root().Reset();
        DatabaseClient().Disconnect();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string name, fromText, toText;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            PrintHelp();
            return 0;
        }
        // Makes sure that a value follows, so the argv[++i] below stays inside the array. The
        // value is taken as it stands: "--person --help" looks for a cardholder named "--help". An
        // option given twice keeps its last value.
        if (i + 1 >= argc || (option != "--person" && option != "--from" && option != "--to")) {
            std::cerr << "kord-attendance: unknown option or missing value: " << option
                      << " (kord-attendance --help)\n";
            return 2;
        }
        (option == "--person" ? name : option == "--from" ? fromText : toText) = argv[++i];
    }
    const auto from = ParseDate(fromText), to = ParseDate(toText);
    // The order matters: the dates are compared after both are known to hold a value. Equal dates
    // are accepted.
    if (name.empty() || !from || !to || *to < *from) {
        std::cerr << "kord-attendance: give --person NAME, --from DATE and --to DATE (YYYY-MM-DD, --to not "
                     "before --from); kord-attendance --help\n";
        return 2;
    }
    // Errors raised by the work end with status 1, while the command line's errors above have
    // returned 2.
    try {
        return Run(name, *from, *to);
    } catch (const std::exception& e) {
        std::cerr << "kord-attendance: " << e.what() << std::endl;
        return 1;
    }
}
