// Process-wide run state: set once at start-up or by one page, read by many parts of the program.
#pragma once

#include <cstdint>
#include <string>

// 0 attended; 1 unattended ("quiet-mode"); 2 "package-manager" (unattended, but the chooser and
// the problems page wait for the user and a cancel request confirms itself).
extern int unattended_mode;
// PE machine code of the architecture being installed (0x8664, 0x14C, 0xAA64).
extern uint16_t target_machine;
// LANGID of the user interface ("lang"), 0 for the system's.
extern uint16_t ui_language;
// 0 sys, 1 lnk, 2 native, 3 wsl.
extern int symlink_mode;
// The local package directory (also the download cache).
extern std::string local_dir;
// 500 download only, 501 install from the internet, 502 install from a local directory.
extern int install_source;
extern bool download_only;
// 525 all users (the value before anything sets it), 526 just me.
extern int install_scope;
extern bool no_existing_install;
extern bool use_test_packages;
extern bool command_line_lists_given;
// Set when a file in use was scheduled for replacement at the next reboot.
extern bool reboot_needed;

enum { IDC_SOURCE_DOWNLOAD = 500, IDC_SOURCE_NETINST = 501, IDC_SOURCE_LOCALDIR = 502 };
enum { IDC_ROOT_SYSTEM = 525, IDC_ROOT_USER = 526 };
enum { SYMLINK_SYS = 0, SYMLINK_LNK = 1, SYMLINK_NATIVE = 2, SYMLINK_WSL = 3 };

// The shell-link object used for every shortcut; created by the entry point, null when it could
// not be created.
extern struct IShellLinkW *shell_link;
