// Resource ids of the net area.
#pragma once

// A server's reply text when a connection fails with an extended error.
#define IDS_INTERNET_ERROR 186
