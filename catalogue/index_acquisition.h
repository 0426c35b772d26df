// Acquisition of the package indexes: found below the local package directory or fetched from
// every selected site in the best compression, passed through the signature gate, decompressed,
// parsed into the package database and cached; then the index timestamp and setup version
// checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Feedback;
class io_stream;

// The value of "ini-basename" ("setup" unless given).
std::string ini_basename();
// The architecture directory name of target_machine ("x86_64", ...).
std::string current_arch_name();

// Empties the local index list and fills it with the index files below `local_directory`: one
// per architecture directory, the best compression first, in the architecture directory of
// the directory itself or, when there is none, in those of its subdirectories. True when at
// least one was found. Runs on the window thread before the index worker starts.
bool find_local_setup_inis(const std::string &local_directory);
// The native paths found by the last find_local_setup_inis, in the order of the walk.
const std::vector<std::string> &local_index_list();

// The signature gate. Owns both streams: returns the index when it may be used, else null;
// every stream it does not hand back is released. "no-verify" passes any index; an index from
// "localdir" without a signature passes unchecked; otherwise a missing signature refuses the
// index with string 104 and one that does not verify with string 131, and `refused` is set.
// A missing index gives null with no message and `refused` untouched.
std::unique_ptr<io_stream> accept_signed_index(std::unique_ptr<io_stream> index,
                                               std::unique_ptr<io_stream> signature, bool &refused,
                                               const std::string &site, const std::string &signature_name,
                                               Feedback &feedback);

// The plain index text at position 0: the stream itself when it is not compressed, else its
// decompressed bytes in memory. Null (with a log line naming `name`) when decompression fails.
std::unique_ptr<io_stream> decompress_to_memory(std::unique_ptr<io_stream> stream, const std::string &name);

// Fills the package database from the local index list (install from a local directory) or
// from every selected site, then checks the index timestamp under the root (string 105) and
// the setup version (string 115). True when the database was loaded. Runs on the index worker.
bool load_package_index(Feedback &feedback);

// The newest index timestamp and its setup version seen in this process (0 and "" until an
// index gives one).
uint32_t newest_index_timestamp();
const std::string &newest_index_setup_version();
