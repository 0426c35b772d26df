// Shortcuts of the distribution's terminal in the start menu and on the desktop, the icon files
// they show, and the titles and folder names that depend on the architectures. The finish page
// (wizard/desktop_page) asks for them.
#pragma once

#include "core/options/option.h"

#include <cstdint>
#include <string>

// Read by the script runner as well (they reach the scripts' environment).
extern BoolOption no_shortcuts_option;
extern BoolOption no_startmenu_option;
extern BoolOption no_desktop_option;

// The choices of the finish page's boxes.
extern bool create_desktop_shortcut;
extern bool create_start_menu_shortcut;

// Suffix of the start-menu folder: " (32-bit)" for an x86 target on another machine, "" when the
// target is the machine's own architecture, else " (" + machine name + ")".
std::string start_menu_suffix();
std::string start_menu_suffix_for(uint16_t target, uint16_t native);

// The shortcuts' title: "Korvex64 Terminal" for an x86_64 target, "Korvex32 Terminal" for x86 on
// a machine that is neither x86 nor x86_64, "Korvex Terminal (<machine>)" for another foreign
// target, else "Korvex Terminal".
std::string shortcut_title();
std::string shortcut_title_for(uint16_t target, uint16_t native);

// The special folders by install_scope (all users or the current user), UTF-8; "" when Windows
// cannot name them.
std::string start_menu_special_folder();
std::string desktop_special_folder();
// start_menu_special_folder() + "/Korvex" + start_menu_suffix(), within 259 characters.
std::string start_menu_folder();

// folder + "/" + title + ".lnk".
std::string shortcut_path(const std::string &folder, const std::string &title);

// Writes both icon files under the root and the chosen shortcuts. Nothing here stops the run:
// failures are logged or skipped.
void create_shortcuts();

// The shortcut `title` in `folder` to `target` with `arguments` and `icon`; an existing shortcut
// is never replaced. The folder is made when missing.
void make_link(const std::string &folder, const std::string &title, const std::string &target,
               const std::string &arguments, const std::string &icon);

// Writes the "FILE" resource `resource_name` to the native `path` unless a file larger than
// 7022 bytes is there already. A missing resource is logged; a file that cannot be written is
// skipped.
void write_icon_file(const std::string &path, const char *resource_name);
