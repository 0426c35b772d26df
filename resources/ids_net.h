// Resource ids of the net area.
#pragma once

// A server's reply text when a connection fails with an extended error.
#define IDS_INTERNET_ERROR 186

// The local package cache.
#define IDS_CORRUPT_CACHED_FILE 142
