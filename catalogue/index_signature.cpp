// Verification of the detached signatures of package indexes against the built-in keys, the
// saved extra keys and the keys named on the command line.
#include "core/options/option.h"
#include "resource.h"

// Keys named on the command line.
static StringArrayOption extra_pubkey_option('K', "pubkey", IDS_HELP_PUBKEY);
static StringArrayOption sexpr_pubkey_option('S', "sexpr-pubkey", IDS_HELP_SEXPR_PUBKEY);
// Trust in the extra keys saved from earlier runs.
static BoolOption untrusted_keys_option(false, 'u', "untrusted-keys", IDS_HELP_UNTRUSTED_KEYS);
static BoolOption keep_untrusted_keys_option(false, 'U', "keep-untrusted-keys", IDS_HELP_KEEP_UNTRUSTED_KEYS);
// Given as --enable-old-keys or --disable-old-keys.
static BoolOption old_keys_option(false, 0, "old-keys", IDS_HELP_OLD_KEYS, PREFIX_ENABLE_DISABLE);
