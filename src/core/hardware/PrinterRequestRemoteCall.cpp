/*
 * Carries a request for printer names to the process that executes it, and the answer back in
 * FItems. GetPrinterList sets the request code and the pending state, then registers the call;
 * Execute fills the items through GetLocalPrinterList and only then marks the call completed. The
 * item set is made in DoCreate and taken down in DoDestroy.
 */
#include "core/hardware/PrinterRequestRemoteCall.h"

#include <cups/cups.h>

namespace kord {

int32_t _PrinterRequestRemoteCall = -1;
int32_t _PrinterRequestRemoteCall_RequestCode = -1;
int32_t _PrinterRequestRemoteCall_Items = -1;

static TAutoInitMetadata<TPrinterRequestRemoteCall> PrinterRequestRemoteCallMetadata;

void TPrinterRequestRemoteCall::InitMetadata() {
    RegisterModelClass<TPrinterRequestRemoteCall, THardwareRemoteCall>(_PrinterRequestRemoteCall,
                                                                       "TPrinterRequestRemoteCall")
        .Integer(_PrinterRequestRemoteCall_RequestCode, &TPrinterRequestRemoteCall::FRequestCode,
                 "FRequestCode")
        .Object<TModelSet>(_PrinterRequestRemoteCall_Items, &TPrinterRequestRemoteCall::FItems, "FItems");
}

void TPrinterRequestRemoteCall::DoCreate(TModelSet* set, const std::string& name) {
    THardwareRemoteCall::DoCreate(set, name);
    FItems = TModelSet::Create<TModelSet>(this, _ModelObject, false);
    FItems->SetSharedObjects(false);
}

void TPrinterRequestRemoteCall::DoDestroy() {
    // A set that was not made, or is already being destroyed, is left alone.
    if (FItems && FItems->GetState() != osDestruction) {
        FItems->Clear();
        FItems->Destroy();
    }
    THardwareRemoteCall::DoDestroy();
}

void TPrinterRequestRemoteCall::GetPrinterList() {
    if (SetField(_PrinterRequestRemoteCall_RequestCode, FRequestCode, prrcGetPrinterList))
        DoChange(nmChanged);
    // Code and state are set before the call is registered, so that it is posted as a complete
    // request.
    SetState(rcsPending);
    // A call already attached to a storage is posted there.
    if (GetStorage())
        RegisterSelf(*GetStorage());
    else
        RegisterSelf();
}

void TPrinterRequestRemoteCall::GetLocalPrinterList() {
    // Emptied first, so that a second run replaces the list instead of adding every printer again.
    FItems->Clear();
    // The destinations CUPS gives, freed however the listing ends. No reachable server: none.
    struct TDestinations {
        cups_dest_t* Items = nullptr;
        // Must stay below Items: members are initialised in declaration order, and in the other
        // order the initialiser of Items would reset to null the array pointer that cupsGetDests2
        // has just written.
        int Count = cupsGetDests2(CUPS_HTTP_DEFAULT, &Items);
        ~TDestinations() { cupsFreeDests(Count, Items); }
    } destinations;
    for (int i = 0; i < destinations.Count; ++i)
        // Instances are option sets of a printer, not printers of their own.
        if (const cups_dest_t& dest = destinations.Items[i]; !dest.instance)
            TModelObject::Create<TModelObject>(FItems, dest.name);
}

void TPrinterRequestRemoteCall::Execute() {
    THardwareRemoteCall::Execute();
    if (FRequestCode == prrcGetPrinterList) GetLocalPrinterList();
    // Comes after the filling, so that whoever waits for rcsCompleted finds the whole list.
    SetState(rcsCompleted);
}

} // namespace kord
