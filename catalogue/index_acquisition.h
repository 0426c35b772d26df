// Acquisition of the package indexes: from the local package directory or from every selected
// site, through the signature gate, into the package database.
#pragma once

#include <string>

// Looks below `local_dir` for index files (the architecture directory of the directory itself,
// else of its subdirectories) and refills the local index list; true when one was found.
bool find_local_setup_inis(const std::string &local_dir);
