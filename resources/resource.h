// Resource ids shared by the .rc files and the code. Strings keep the numbers the program has
// always used (logs and closing notes name them); dialogs and controls have a block per page.
#pragma once

#define IDI_KORVEX 402
