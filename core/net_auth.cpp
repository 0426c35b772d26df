// The process-wide credentials of the credential prompts.
#include "core/net_auth.h"

NetCredentialStore &net_credentials() {
    static NetCredentialStore store;
    return store;
}
