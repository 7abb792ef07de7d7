// A second workstation for the report tests: connects, starts the model as a program does, finds the
// report by name and runs the steps in order, each in a transaction of its own:
//   kord_report_client CONNECTION USER PASSWORD REPORT-NAME OUTPUT-FILE STEP...
//     read           writes the report's cells (see ReportTable), or "error: " and the message
//     make           makes the report
//     sort=ITEM      sorts by the event row's column of the item, descending
//     show=ITEM      shows the event row's column of the item as the last column
//     delete         deletes the report, and with it its sheet (a last step)
#include "ReportTestKinds.h"

#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/model/Root.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

using namespace kord;
using namespace kord::test;

namespace {

std::string ReportTable(TReport& report) {
    std::string text = "rows " + std::to_string(report.GetRowCount()) + "\n";
    for (int32_t row = 0; row <= report.GetRowCount(); ++row) {
        for (int32_t col = 0; col < report.GetColumnCount(); ++col)
            text += (col > 0 ? "|" : "") + report.GetCellValue(col, row);
        text += "\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::cerr << "usage: kord_report_client CONNECTION USER PASSWORD REPORT-NAME OUTPUT-FILE STEP...\n";
        return 2;
    }
    try {
        TADOClient client(argv[1]);
        auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect(argv[2], argv[3]));
        if (!storage) throw std::runtime_error("no database storage");
        {
            TOBTransactionScope scope(*storage);
            Root().Initialize(*storage);
            ADOEventLogStorage().Initialize(*storage);
            scope.Commit();
        }
        auto* report = dynamic_cast<TEventListReport*>(Reports->GetItemByName(argv[4]));
        if (!report) throw std::runtime_error(std::string("no report ") + argv[4]);
        std::ofstream output(argv[5]);
        for (int i = 6; i < argc; ++i) {
            const std::string step = argv[i];
            TOBTransactionScope scope(*storage);
            if (step == "read") {
                try {
                    output << ReportTable(*report);
                } catch (const std::exception& e) {
                    output << "error: " << e.what() << "\n";
                }
            } else if (step == "make") {
                report->Make();
            } else if (step.rfind("sort=", 0) == 0) {
                TDataDescriptor* column = report->Column(std::stoi(step.substr(5)));
                report->BeginUpdateColumns();
                column->SetOrderMode(smDesc);
                report->GetOrderedColumns()->Clear();
                report->GetOrderedColumns()->Add(column);
                report->EndUpdateColumns();
            } else if (step == "delete" && i + 1 == argc) {
                report->Destroy();
            } else if (step.rfind("show=", 0) == 0) {
                report->GetVisibleColumns()->Add(report->Column(std::stoi(step.substr(5))));
            } else {
                throw std::runtime_error("unknown step " + step);
            }
            scope.Commit();
        }
        ADOEventLogStorage().Finalize();
    } catch (const std::exception& e) {
        std::cerr << "kord_report_client: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
