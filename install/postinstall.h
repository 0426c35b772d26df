// The post-install run: the maintenance scripts under /etc/postinstall, stratum by stratum
// ("0", "_", "z"), each stratum's perpetual scripts first, then the run-once scripts of every
// installed package in dependency order, then the run-once scripts no installed package claims.
#pragma once

#include <string>

// Runs the scripts and answers the failure report ("" when nothing failed); reports progress on
// the progress display.
std::string run_postinstall_scripts();
