// Splitting an archive file name ("bash-5.2.15-3.tar.xz") into package name, version,
// extension and kind.
#pragma once

#include <string>

struct PackageFileName {
    std::string name;
    std::string version;   // "0.0" when the name carries none
    std::string extension; // from ".tar" to the end
    std::string kind;      // "-src", "-patch", "src", "patch" or empty; informational only
};

// Fills `result`; 1, or 0 when the name is no archive name (9 characters or fewer, or no
// ".tar" within its last 9 characters, or ".tar" at its start).
int parse_package_filename(const std::string &file_name, PackageFileName &result);
