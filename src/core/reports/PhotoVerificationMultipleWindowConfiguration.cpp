/*
 * Keeps the settings of a multiple photo verification window, among them a set of event filters
 * that the configuration owns. Initialize swaps that set for another and destroys the old one, and
 * DoDestroy takes the set along with the configuration. The remaining setters store plain values
 * through SetField and notify only on a change.
 */
#include "core/reports/PhotoVerificationMultipleWindowConfiguration.h"

namespace kord {

int32_t _PhotoVerificationMultipleWindowConfiguration = -1;
int32_t _PhotoVerificationMultipleWindowConfiguration_HardwareEventFilters = -1;
int32_t _PhotoVerificationMultipleWindowConfiguration_PopupMode = -1;
int32_t _PhotoVerificationMultipleWindowConfiguration_VideoEnabled = -1;
int32_t _PhotoVerificationMultipleWindowConfiguration_SplitterPositions = -1;

static TAutoInitMetadata<TPhotoVerificationMultipleWindowConfiguration>
    PhotoVerificationMultipleWindowConfigurationMetadata;

void TPhotoVerificationMultipleWindowConfiguration::InitMetadata() {
    using C = TPhotoVerificationMultipleWindowConfiguration;
    RegisterModelClass<C, TWindowConfiguration>(_PhotoVerificationMultipleWindowConfiguration,
                                                "TPhotoVerificationMultipleWindowConfiguration")
        .Object<TModelSet>(_PhotoVerificationMultipleWindowConfiguration_HardwareEventFilters,
                           &C::FHardwareEventFilters, "FHardwareEventFilters")
        .Boolean(_PhotoVerificationMultipleWindowConfiguration_PopupMode, &C::FPopupMode, "FPopupMode")
        .Boolean(_PhotoVerificationMultipleWindowConfiguration_VideoEnabled, &C::FVideoEnabled,
                 "FVideoEnabled")
        .SimpleArray(_PhotoVerificationMultipleWindowConfiguration_SplitterPositions, &C::FSplitterPositions,
                     "FSplitterPositions");
}

void TPhotoVerificationMultipleWindowConfiguration::Initialize(TModelSet* filters) {
    // Handing in the set already held must end here: further down it would be destroyed as the
    // previous one while still in use.
    if (filters == FHardwareEventFilters) return;
    // Has to come before the pointer is replaced, so that the old set is what gets recorded.
    BeforeChange(_PhotoVerificationMultipleWindowConfiguration_HardwareEventFilters);
    // The configuration owns its set: one it no longer holds would stay stored with nobody to reach it.
    TModelSet* previous = FHardwareEventFilters;
    FHardwareEventFilters = filters;
    // Only a set from elsewhere is moved; null is allowed and leaves the configuration without
    // filters.
    if (filters && filters->GetStorage() != GetStorage()) filters->SetStorage(GetStorage());
    // The old set goes only after the new one is in place, so the field does not point to a
    // destroyed set. One already in destruction is left alone, as it must not be destroyed twice.
    if (previous && previous->GetState() != osDestruction) previous->Destroy();
    DoChange(nmChanged);
}

void TPhotoVerificationMultipleWindowConfiguration::DoDestroy() {
    TWindowConfiguration::DoDestroy();
    // The set may be going already when both are deleted together, hence the state check.
    if (FHardwareEventFilters && FHardwareEventFilters->GetState() != osDestruction)
        FHardwareEventFilters->Destroy();
}

void TPhotoVerificationMultipleWindowConfiguration::SetPopupMode(bool value) {
    if (SetField(_PhotoVerificationMultipleWindowConfiguration_PopupMode, FPopupMode, value))
        DoChange(nmChanged);
}

void TPhotoVerificationMultipleWindowConfiguration::SetVideoEnabled(bool value) {
    if (SetField(_PhotoVerificationMultipleWindowConfiguration_VideoEnabled, FVideoEnabled, value))
        DoChange(nmChanged);
}

void TPhotoVerificationMultipleWindowConfiguration::SetSplitterPositions(
    const std::vector<int32_t>& positions) {
    // The list is compared and replaced as a whole, so one changed width records the full array.
    if (SetField(_PhotoVerificationMultipleWindowConfiguration_SplitterPositions, FSplitterPositions,
                 positions))
        DoChange(nmChanged);
}

} // namespace kord
