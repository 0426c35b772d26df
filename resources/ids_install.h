// Resource ids of the install area.
#pragma once

// Post-install results page (dialog IDD_POSTINSTALL, 222).
#define IDC_POSTINSTALL_EDIT 589
