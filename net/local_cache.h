// The local package directory as the download cache: where a copy of an archive may lie (the
// plain copy at local_dir/<archive path>, the per-site copy at local_dir/<escaped site
// URL>/<archive path>) and whether a copy there is usable.
#pragma once

#include <string>

class Feedback;
class packagesource;

// Checks the copy at `url` ("file://" + native path). With record_path, the record stores the
// URL after the size check; with check_digest, the record's local copy has its digest checked.
// True when the copy passes. A corrupt copy (APPERR_CORRUPT_PACKAGE) clears the record's local
// path and asks with box 142 whether to delete it: Yes deletes it and answers false; No, and any
// other error, lets the Exception* through unchanged. `url` is taken by value: callers pass the
// record's own local path, which this clears.
bool validate_cached_file(std::string url, packagesource &record, Feedback &feedback, bool check_digest,
                          bool record_path);

// True when a usable local copy of the record's archive exists; its URL is then the record's
// local path. Tries the recorded path (when that file exists), the plain copy and each site's copy
// in turn. In mirror mode a record without a local path is given the plain copy's URL, whether or
// not it exists, and counts as found. An archive path that would leave local_dir has no copy.
// Throws as validate_cached_file.
bool find_cached_copy(packagesource &record, Feedback &feedback, bool mirror_mode, bool check_digest);

// False for an archive path that could lead out of the directory it is put below: one that starts
// with a separator ('/' or '\\') or has a ".." component. Such a path is logged once where it is
// refused.
bool archive_path_stays_inside(const std::string &path);
