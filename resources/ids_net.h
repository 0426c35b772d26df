// Resource ids of the net area.
#pragma once

// The local package cache.
#define IDS_CORRUPT_CACHED_FILE 142
