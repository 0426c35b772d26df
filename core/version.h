// The program's version, as shown by "--version", in the log and in the HTTP User-Agent.
#pragma once

#define KVX_SETUP_VERSION "2.941"
