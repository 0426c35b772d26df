// Pieces shared by the page templates: the page style and the header band (title, subtitle,
// the program's icon and the rule under them) in the same place on every page.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Every page: 339 x 142 dialog units, "MS Shell Dlg" 8 through DS_SHELLFONT.
#define KVX_PAGE_STYLE DS_MODALFRAME | DS_SHELLFONT | WS_CHILD | WS_DISABLED | WS_CAPTION
#define KVX_PAGE_WIDTH 339
#define KVX_PAGE_HEIGHT 142

// Where the header's title and subtitle stand; pages that switch between two titles or two
// subtitles stack them here.
#define KVX_HEADER_TITLE_POS 7, 0, 276, 8
#define KVX_HEADER_SUBTITLE_POS 21, 9, 262, 17

// The icon at the right of the header and the rule under it.
#define KVX_PAGE_BAND \
    ICON IDI_KORVEX, IDC_HEADER_ICON, 310, 2, 21, 20 \
    CONTROL "", IDC_HEADER_LINE, "Static", SS_ETCHEDHORZ | SS_SUNKEN, 0, 28, 339, 1

#define KVX_PAGE_HEADER(title, subtitle) \
    LTEXT title, IDC_STATIC_HEADER_TITLE, KVX_HEADER_TITLE_POS, NOT WS_GROUP \
    LTEXT subtitle, IDC_STATIC_HEADER_SUBTITLE, KVX_HEADER_SUBTITLE_POS, NOT WS_GROUP \
    KVX_PAGE_BAND
