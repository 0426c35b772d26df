// The process-wide credentials of the credential prompts.
#include "core/net_auth.h"

// Files credential pairs in one mutex-guarded map, under a kind letter plus the key, so a server
// and a proxy with equal keys get separate entries while FTP has the single entry "f". Lookups,
// stores and removals build the entry name here, and pairs go in and out as copies. Callers reach
// the shared store through net_credentials().
std::string NetCredentialStore::slot(Kind kind, const std::string &key) {
    switch (kind) {
    case SERVER:
        return "s" + key;
    case PROXY:
        return "p" + key;
    default:
        return "f";
    }
}

NetCredentials NetCredentialStore::get(Kind kind, const std::string &key) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = pairs_.find(slot(kind, key));
    return found == pairs_.end() ? NetCredentials() : found->second;
}

uint64_t NetCredentialStore::set(Kind kind, const std::string &key, const NetCredentials &credentials) {
    std::lock_guard<std::mutex> guard(lock_);
    NetCredentials &stored = pairs_[slot(kind, key)];
    stored = credentials;
    // Overwrites whatever generation the caller's pair carried; numbering starts at 1, and
    // clearing pairs does not rewind it.
    stored.generation = ++last_generation_;
    return stored.generation;
}

void NetCredentialStore::clear(Kind kind, const std::string &key) {
    std::lock_guard<std::mutex> guard(lock_);
    pairs_.erase(slot(kind, key));
}

void NetCredentialStore::clear_all() {
    std::lock_guard<std::mutex> guard(lock_);
    pairs_.clear();
}

void NetCredentialStore::set_prompter(GetNetAuth *prompter) {
    std::lock_guard<std::mutex> guard(lock_);
    prompter_ = prompter;
}

GetNetAuth *NetCredentialStore::prompter() const {
    std::lock_guard<std::mutex> guard(lock_);
    return prompter_;
}

NetCredentialStore &net_credentials() {
    static NetCredentialStore store;
    return store;
}
