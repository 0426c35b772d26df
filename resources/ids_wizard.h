// Resource ids of the wizard area: the page and dialog templates, their controls and the
// wizard's strings. Each page has its own block; the header band is shared by every page.
#pragma once

// Dialog templates (pages in wizard order, then the modal dialogs).
#define IDD_SPLASH 200
#define IDD_ROOT 201
#define IDD_SOURCE 202
#define IDD_SITE 204
#define IDD_NET 205
#define IDD_LOCAL_DIR 209
#define IDD_CHOOSE 213
#define IDD_INSTATUS 216
#define IDD_VIRUS 218
#define IDD_DESKTOP 219
#define IDD_PREREQ 220
#define IDD_DROPPED 221
#define IDD_POSTINSTALL 222
#define IDD_FILE_INUSE 223
#define IDD_DOWNLOAD_ERROR 224
#define IDD_CONFIRM 225

// Header band of every page: title, subtitle, the program's icon and the rule under them.
#define IDC_STATIC_HEADER_TITLE 552
#define IDC_STATIC_WELCOME_TITLE 553
#define IDC_STATIC_HEADER_SUBTITLE 584
#define IDC_HEADER_ICON 559
#define IDC_HEADER_LINE 560

// Source page (202). The radio ids are the install_source values (core/state.h names them for
// the code, so the names here are for the resource compiler only).
#ifdef RC_INVOKED
#define IDC_SOURCE_DOWNLOAD 500
#define IDC_SOURCE_NETINST 501
#define IDC_SOURCE_LOCALDIR 502
#define IDC_ROOT_SYSTEM 525
#define IDC_ROOT_USER 526
#endif

// Root page (201).
#define IDC_ROOT_DIR 503
#define IDC_ROOT_BROWSE 504
#define IDC_ROOTDIR_GRP 563
#define IDC_INSTALLFOR_GRP 564
#define IDC_ALLUSERS_TEXT 565
#define IDC_JUSTME_TEXT 566

// Site page (204) and the dropped-mirrors dialog (221).
#define IDC_URL_LIST 507
#define IDC_EDIT_USER_URL 554
#define IDC_BUTTON_ADD_URL 555
#define IDC_SITE_USERURL 574
#define IDC_DROP_MIRRORS 579
#define IDC_DROP_NOWARN 580

// Connection page (205).
#define IDC_NET_PRECONFIG 511
#define IDC_NET_DIRECT 512
#define IDC_NET_PROXY 513
#define IDC_PROXY_HOST 514
#define IDC_PROXY_PORT 515

// Progress page (216).
#define IDC_INS_ACTION 536
#define IDC_INS_PKG 520
#define IDC_INS_FILE 521
#define IDC_INS_DISKFULL 522
#define IDC_INS_IPROGRESS 523
#define IDC_INS_PPROGRESS 524
#define IDC_INS_BL_PACKAGE 549
#define IDC_INS_BL_TOTAL 550
#define IDC_INS_BL_DISK 551

// Splash page (200).
#define IDC_VERSION 529
#define IDC_SPLASH_URL 561
#define IDC_SPLASH_TEXT 571
#define IDC_SPLASH_ICON 572
#define IDC_SPLASH_NOTICE 573
#define IDC_SPLASH_TRANSLATE 608

// Chooser page (213).
#define IDC_CHOOSE_VIEW 531
#define IDC_CHOOSE_EXP 532
#define IDC_CHOOSE_BEST 533
#define IDC_CHOOSE_LIST 535
#define IDC_CHOOSE_VIEWCAPTION 547
#define IDC_CHOOSE_KEEP 558
#define IDC_CHOOSE_HIDE 575
#define IDC_CHOOSE_SEARCH_EDIT 585
#define IDC_CHOOSE_CLEAR_SEARCH 587
#define IDC_CHOOSE_DO_SEARCH 595
#define IDC_CHOOSE_SYNC 596
#define IDC_CHOOSE_DOWNLOAD_TEXT 546
#define IDC_CHOOSE_INSTALL_TEXT 598
// Tree icons of the Category view's rows: a collapsed and an expanded category.
#define IDI_TREE_COLLAPSED 404
#define IDI_TREE_EXPANDED 405
// Tooltips of the chooser's controls.
#define IDS_TRUST_KEEP_TOOLTIP 125
#define IDS_TRUST_CURR_TOOLTIP 127
#define IDS_TRUST_TEST_TOOLTIP 128
#define IDS_VIEW_TOOLTIP 129
#define IDS_HIDE_OBSOLETE_TOOLTIP 130
#define IDS_SEARCH_TOOLTIP 133
#define IDS_TRUST_SYNC_TOOLTIP 143
// View captions, in view-mode order except the last two.
#define IDS_VIEW_FULL 166
#define IDS_VIEW_PENDING 167
#define IDS_VIEW_UP_TO_DATE 168
#define IDS_VIEW_NOT_INSTALLED 169
#define IDS_VIEW_PICKED 170
#define IDS_VIEW_CATEGORY 171
#define IDS_VIEW_REMOVABLE 1211
#define IDS_VIEW_UNNEEDED 1212
// Column headers of the package list.
#define IDS_COLUMN_PACKAGE 172
#define IDS_COLUMN_CURRENT 173
#define IDS_COLUMN_NEW 174
#define IDS_COLUMN_SOURCE 175
#define IDS_COLUMN_CATEGORIES 176
#define IDS_COLUMN_SIZE 177
#define IDS_COLUMN_DESCRIPTION 178
// What an empty package list shows.
#define IDS_NO_PACKAGES 193
#define IDS_NOTHING_TO_DOWNLOAD 194
#define IDS_NOTHING_TO_INSTALL 195

// Local directory page (209).
#define IDC_LOCAL_DIR_BROWSE 539
#define IDC_LOCAL_DIR 540
#define IDC_LOCALDIR_GRP 570
#define IDC_LOCAL_DIR_DOWNLOAD_DESC 603
#define IDC_LOCAL_DIR_INSTALL_DESC 604

// Anti-virus page (218).
#define IDC_DISABLE_AV 556
#define IDC_LEAVE_AV 557

// Finish page (219).
#define IDC_ROOT_DESKTOP 537
#define IDC_ROOT_MENU 538
#define IDC_DESKTOP_SEPARATOR 581
#define IDC_STATUS_HEADER 582
#define IDC_STATUS 583
#define IDC_STATIC_DOWNLOAD_SUBTITLE 599
#define IDC_STATIC_DOWNLOAD_TITLE 600
#define IDC_STATIC_ICONS_SUBTITLE 601
#define IDC_STATIC_ICONS_TITLE 602

// Problems page (220).
#define IDC_PREREQ_EDIT 577
#define IDC_PREREQ_CHECK 578
#define IDS_PREREQ_UNSOLVED 187

// In-use file dialog (223).
#define IDC_FILE_INUSE_MSG 591
#define IDC_FILE_INUSE_EDIT 590
#define IDC_FILE_INUSE_HELP_0 605
#define IDC_FILE_INUSE_HELP_1 606
#define IDC_FILE_INUSE_HELP_2 607

// Download errors dialog (224).
#define IDC_DOWNLOAD_EDIT 594
#define IDC_DOWNLOAD_BACK 509

// Confirmation page (225).
#define IDC_CONFIRM_EDIT 597

// Strings of the wizard's frame and of start-up.
#define IDS_REFUSE_WINDOWS_VERSION 184
#define IDS_SHELL_LINK_FAILED 183
#define IDS_CONFIRM_EXIT 190
#define IDS_REFUSE_32BIT 1213

// Strings of the splash page.
#define IDS_SPLASH_NOTICE 1290

// Strings of the root page.
#define IDS_ROOT_IS_DRIVE_ROOT 100
#define IDS_ROOT_HAS_BLANKS 101
#define IDS_ROOT_NOT_ABSOLUTE 109
#define IDS_ROOT_CPU_MISMATCH 188
#define IDS_SELECT_ROOT_DIR 196

// Strings of the local directory page.
#define IDS_LOCAL_DIR_CHDIR_FAILED 114
#define IDS_CREATE_DIR_QUESTION 136
#define IDS_CREATE_DIR_FAILED 137
#define IDS_LOCAL_DIR_NOT_FOUND 138
#define IDS_SELECT_DOWNLOAD_DIR 197
#define IDS_SELECT_LOCAL_DIR 198

// Strings of the confirmation page.
#define IDS_REVIEW_UNINSTALL 1200
#define IDS_REVIEW_INSTALL 1201
#define IDS_REVIEW_DOWNLOAD 1202
#define IDS_REVIEW_NO_CHANGES 1203
#define IDS_REVIEW_AUTOMATIC 1204
#define IDS_REVIEW_SOURCE 1205

// Credential dialogs (206 proxy, 207 server, 208 FTP).
#define IDD_PROXY_AUTH 206
#define IDD_NET_AUTH 207
#define IDD_FTP_AUTH 208
#define IDC_NET_USER 527
#define IDC_NET_PASSWD 528
// The server or proxy that asks: its origin ("http://host:port") or "host:port".
#define IDC_NET_AUTH_SERVER 630

// Strings of the progress page, the progress feedback and the worker stages.
#define IDS_CANT_WRITE 103
#define IDS_PROGRESS_PROGRESS 145
#define IDS_PROGRESS_PACKAGE 146
#define IDS_PROGRESS_CONNECTING 147
#define IDS_PROGRESS_CHECKING 148
#define IDS_PROGRESS_DOWNLOADING 149
#define IDS_PROGRESS_PARSING 150
#define IDS_PROGRESS_PREREMOVE 151
#define IDS_PROGRESS_UNINSTALL 152
#define IDS_PROGRESS_INSTALL 153
#define IDS_PROGRESS_CALCULATING 154
#define IDS_PROGRESS_POSTINSTALL 155
#define IDS_PROGRESS_SOLVING 156
#define IDS_PROGRESS_TITLE 179
#define IDS_PROGRESS_HASH 199
#define IDS_PROGRESS_FETCH_FROM 1206
#define IDS_PROGRESS_MIRROR_SPEEDS 1215
