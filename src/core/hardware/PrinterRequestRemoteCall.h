#pragma once
// The printers of the controller service's computer, asked by the card-printer editor of a desktop:
// the call holds one item per printer, named after it. The list comes from the CUPS server of that
// computer; without a reachable server it is empty.
#include "core/hardware/HardwareRemoteCall.h"

namespace kord {

extern int32_t _PrinterRequestRemoteCall;
extern int32_t _PrinterRequestRemoteCall_RequestCode;
extern int32_t _PrinterRequestRemoteCall_Items;

enum TPrinterRequestCode : int32_t {
    prrcGetPrinterList
};

class TPrinterRequestRemoteCall : public THardwareRemoteCall {
public:
    static void InitMetadata();

    TPrinterRequestCode GetRequestCode() const { return FRequestCode; }
    TModelSet* GetItems() const { return FItems; }
    // Asks for the list: posted for the service.
    void GetPrinterList();
    // Fills the items with the printers this computer knows, in the order CUPS gives them.
    void GetLocalPrinterList();
    bool GetAcceptManagement() const override { return true; }
    void Execute() override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    TPrinterRequestCode FRequestCode = prrcGetPrinterList;
    TModelSet* FItems = nullptr;
};

} // namespace kord
