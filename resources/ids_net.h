// Resource ids of the net area.
#pragma once

// A server's reply text when a connection fails with an extended error.
#define IDS_INTERNET_ERROR 186

// The local package cache.
#define IDS_CORRUPT_CACHED_FILE 142

// The mirror list and the site page.
#define IDS_MIRROR_LIST_FAILED 144
#define IDS_SITE_URL_TOOLTIP 1214
