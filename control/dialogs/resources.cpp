/*
 * Describes the control's three dialogs as data from which windows can be built. Each function
 * fills its template inside a lambda on the first call, keeps it in a function-local static and
 * returns a reference to that one object, so later calls do no work and callers need not copy it.
 */
#include "dialogs/resources.h"

namespace jbx {

using ui::AlignCentre;
using ui::AlignLeft;
using ui::AlignVCentre;
using ui::ControlKind;
using ui::DialogTemplate;
using ui::FrameKind;

const DialogTemplate& aboutBoxTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.resourceId = IDD_ABOUTBOX_JBX4700CTRL;
        d.caption = "About Veltrix 4700 Control";
        d.fontFace = "MS Sans Serif";
        d.pointSize = 8;
        d.rect = {34, 22, 260, 55};
        d.frame = FrameKind::Popup;
        d.systemMenu = true;
        // Controls are placed relative to the dialog: the OK button starts at 221 and is 32 wide,
        // which leaves 7 units to the right edge at 260.
        d.controls = {
            {ControlKind::Icon, -1, kIconResource, {10, 10, 20, 20}},
            {ControlKind::Text, -1, "Veltrix 4700 ActiveX Control, Version 2.0", {40, 10, 170, 8}, AlignLeft},
            {ControlKind::Text, -1, "Drives the Veltrix 4700 board over USB", {40, 25, 170, 8}, AlignLeft},
            {ControlKind::Button, IDOK, "OK", {221, 7, 32, 14}, AlignLeft, true},
        };
        return d;
    }();
    return t;
}

const DialogTemplate& propertyPageTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.resourceId = IDD_PROPPAGE_JBX4700CTRL;
        d.caption = IDS_JBX4700CTRL_PPG_CAPTION;
        d.fontFace = "MS Sans Serif";
        d.pointSize = 8;
        d.rect = {0, 0, 250, 62};
        d.frame = FrameKind::Child;
        // The build line has an identifier of its own so that the property page can replace
        // "Revision" at run time.
        d.controls = {
            {ControlKind::Text, -1, "Veltrix 4700 Control", {75, 4, 86, 8}, AlignLeft},
            {ControlKind::Text, IDC_BUILD_TEXT, "Revision", {75, 44, 86, 8}, AlignLeft},
        };
        return d;
    }();
    return t;
}

const DialogTemplate& uploadStatusTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.resourceId = IDD_UPLOAD_STATUS;
        d.caption = "Upload Status";
        d.fontFace = "MS Sans Serif";
        d.pointSize = 12;
        d.rect = {0, 0, 113, 43};
        d.frame = FrameKind::Popup;
        d.toolWindow = true;
        d.centred = true;
        d.foreground = true;
        // IDC_PERCENT must stay the identifier that CUploadStatusDlg writes to.
        d.controls = {
            {ControlKind::Text, IDC_PERCENT, "0% Complete", {13, 13, 86, 16}, AlignCentre | AlignVCentre},
        };
        return d;
    }();
    return t;
}

}  // namespace jbx
