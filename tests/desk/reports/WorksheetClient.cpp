// A second workstation for the worksheet control's tests: connects, starts the model as a program
// does and runs one step in a save of its own.
//   kord_worksheet_client CONNECTION USER PASSWORD row-numbers 0|1
//     shows (1) or hides (0) the row numbers of every report sheet (the system settings).
//   kord_worksheet_client CONNECTION USER PASSWORD columns REPORT-NAME OUT-FILE
//     writes the report's visible columns as "heading|stored width" lines, in order.
//   kord_worksheet_client CONNECTION USER PASSWORD delete REPORT-NAME
//     deletes the report, and with it its sheet.
#include "../../core/reports/ReportTestKinds.h"

#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/model/Root.h"
#include "core/settings/Settings.h"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

using namespace kord;
using namespace kord::test;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: kord_worksheet_client CONNECTION USER PASSWORD STEP ARGUMENT...\n";
        return 2;
    }
    try {
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect(argv[2], argv[3]);
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        const std::string step = argv[4];
        auto report = [&] {
            auto* found = dynamic_cast<TReport*>(Reports->GetItemByName(argv[5]));
            if (!found) throw std::runtime_error(std::string("no report ") + argv[5]);
            return found;
        };
        if (step == "row-numbers") {
            Settings->SetHideReportRowNumbers(std::string(argv[5]) == "0");
        } else if (step == "columns" && argc == 7) {
            TReport* shown = report();
            std::ofstream out(argv[6]);
            for (int32_t i = 0; i < shown->GetVisibleColumns()->GetCount(); ++i)
                out << shown->GetCellValue(i, 0) << "|" << shown->GetStoredWorksheet()->GetCol(i).Width
                    << "\n";
        } else if (step == "delete") {
            report()->Destroy();
        } else {
            throw std::runtime_error("unknown step " + step);
        }
        scope.Commit();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kord_worksheet_client: " << e.what() << std::endl;
        return 1;
    }
}
