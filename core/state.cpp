// Definitions of the process-wide run state.
#include "core/state.h"

// Gives the shared run state its start values: zero, false, empty or null, except install_scope,
// which starts as IDC_ROOT_SYSTEM (all users).
int unattended_mode = 0;
uint16_t target_machine = 0;
uint16_t ui_language = 0;
int symlink_mode = 0;
std::string local_dir;
int install_source = 0;
bool download_only = false;
int install_scope = IDC_ROOT_SYSTEM;
bool no_existing_install = false;
bool use_test_packages = false;
bool command_line_lists_given = false;
bool reboot_needed = false;
struct IShellLinkW *shell_link = nullptr;
