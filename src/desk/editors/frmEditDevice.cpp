/*
 * Tests a device's name for blankness and against the device collection before the base editor
 * writes the object.
 */
#include "desk/editors/frmEditDevice.h"

#include "core/hardware/Device.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <QtWidgets/QLineEdit>

namespace kord {

const char* const SPleaseSetNonEmptyName = "Please, set non-empty name";

TfrmEditDevice::TfrmEditDevice(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditDevice");
    setWindowTitle(tr("Edit device"));
}

void TfrmEditDevice::WriteObject() {
    const std::string name = edName->text().toStdString();
    // Trimming serves only this test: CheckName gets the name as typed, and a throw here leaves
    // the object unwritten.
    if (StrTrim(name).empty()) {
        edName->setFocus();
        throw Exception(SPleaseSetNonEmptyName);
    }
    // The device collection allows equal names for its loaders; the editor does not.
    if (Devices) Devices->CheckName(dynamic_cast<TModelObject*>(GetObject()), name);
    TfrmEditModelObject::WriteObject();
}

} // namespace kord
