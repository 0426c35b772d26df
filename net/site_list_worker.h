// The mirror-list worker's work: the published mirror list fetched once per run (the cached copy
// when that fails), the sites ranked by speed when nothing is chosen yet, the fastest chosen when
// asked to, and the chosen sites migrated.
#pragma once

#include "core/options/option.h"

#include <string>

class Feedback;

// "only-site": neither the cached nor the published mirror list is used.
extern BoolOption only_site_option;
// "auto-site": the choice is replaced by the fastest site.
extern BoolOption auto_site_option;

// Where the published mirror list is fetched from: the build setting KVX_MIRROR_LIST_URL until
// something assigns another address (test programs point it at loopback).
std::string &mirror_list_url();

// Steps of the "site" worker up to its result: once per process (and never with
// "allow-unsupported-windows") reads the cached list, fetches the published one (note 144 when
// neither gives any site, not with "only-site"), adds its sites to all_sites, ranks them and
// migrates the chosen sites; then sets site_list_done. Message boxes are owned by the feedback's
// window.
void fetch_site_list(Feedback &feedback);
