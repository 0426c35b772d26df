// Acquisition of the package indexes.
#pragma once

#include <string>

// The value of "ini-basename" ("setup" unless given).
std::string ini_basename();
// The architecture directory name of target_machine ("x86_64", ...).
std::string current_arch_name();
