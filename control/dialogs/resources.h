// The control's user-interface resources: its dialog templates, strings and images.
#pragma once

#include "ui/dialog_gateway.h"

namespace jbx {

// Dialog and control identifiers.
constexpr int IDD_ABOUTBOX_JBX4700CTRL = 1;
constexpr int IDD_PROPPAGE_JBX4700CTRL = 200;
constexpr int IDC_BUILD_TEXT = 202;  // on the property page
constexpr int IDD_UPLOAD_STATUS = 202;
constexpr int IDC_PERCENT = 201;     // on the progress dialog
constexpr int IDOK = 1;

// String 200: the property page's caption.
inline constexpr const char* IDS_JBX4700CTRL_PPG_CAPTION = "General";

// Icon 1 (32 x 32 and 16 x 16) and bitmap 1 (the toolbox picture, 16 x 16), compiled into the module.
inline constexpr const char* kIconResource = ":/jbx_ctrl/icon1.ico";
inline constexpr const char* kToolboxBitmapResource = ":/jbx_ctrl/bitmap1.bmp";

const ui::DialogTemplate& aboutBoxTemplate();      // dialog 1
const ui::DialogTemplate& propertyPageTemplate();  // dialog 200
const ui::DialogTemplate& uploadStatusTemplate();  // dialog 202

}  // namespace jbx
