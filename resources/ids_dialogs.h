// String ids of the dialog texts: every dialog template (200 to 231) owns a block of 32 ids from
// 4000 on that holds each of its English texts once (see core/dialog_text.h). The order inside a
// block is free; the tables of every language use the same ids.
#pragma once

#define IDS_DIALOG_TEXT(dialog, n) (4000 + ((dialog) - 200) * 32 + (n))
