// The process token (privileges, owner, primary group) and the protected security descriptors
// that express a POSIX mode as a Windows DACL for every file, directory and link the program makes.
#pragma once

#include "core/win.h"

#include <cstdint>

// Bits of a POSIX mode as the installer uses them (octal, plus the directory type bit).
enum : uint32_t {
    POSIX_MODE_SETUID = 04000,
    POSIX_MODE_SETGID = 02000,
    POSIX_MODE_STICKY = 01000,
    POSIX_MODE_DIRECTORY = 0040000, // 0x4000, S_IFDIR
};

// Size in bytes of the ACL buffer security_for_mode needs.
constexpr DWORD MODE_ACL_SIZE = 380;

// Storage for one descriptor built by ProcessSecurity::security_for_mode; it must outlive every
// call that uses the descriptor.
struct ModeSecurity {
    SECURITY_DESCRIPTOR descriptor;
    alignas(8) unsigned char acl[MODE_ACL_SIZE];
};

class ProcessSecurity {
public:
    constexpr ProcessSecurity() = default;
    ProcessSecurity(const ProcessSecurity &) = delete;
    ProcessSecurity &operator=(const ProcessSecurity &) = delete;
    // Closes the token and frees the well-known SIDs.
    ~ProcessSecurity();

    // Allocates null, Everyone, Administrators, Users, creator owner and creator group in that
    // order; stops (false, logged) at the first failure.
    bool create_standard_sids();
    // Start-up: opens the token, enables backup/restore, logs the symlink right, makes the user
    // the token's owner and saves the primary group. Every failure is logged; nothing throws.
    void setup_token();
    // Enables SeBackupPrivilege and SeRestorePrivilege and logs whether the user has them.
    void enable_backup_restore();
    // CheckTokenMembership of the current thread's token in Administrators; false on failure.
    bool in_administrators_group();
    // True when SeCreateSymbolicLinkPrivilege is in the token, enabled or not; false on failure.
    bool can_create_symlinks();
    // Makes Administrators the token's primary group and, on success, the ACL group.
    void use_admins_primary_group();
    // Puts the saved primary group back into the token (the ACL group is left as it is).
    void restore_primary_group();

    // Builds into `sd` and `acl` (at least MODE_ACL_SIZE bytes) a descriptor with a protected DACL
    // for `mode`. Null owner means the token's user, null group the ACL group. Failing calls are
    // logged with `path` and the descriptor is still returned (possibly with fewer entries).
    PSECURITY_DESCRIPTOR security_for_mode(const char *path, PSID owner, PSID group, uint32_t mode,
                                           SECURITY_DESCRIPTOR &sd, PACL acl);
    // Same, into a ModeSecurity.
    PSECURITY_DESCRIPTOR security_for_mode(const char *path, uint32_t mode, ModeSecurity &out) {
        return security_for_mode(path, nullptr, nullptr, mode, out.descriptor,
                                 reinterpret_cast<PACL>(out.acl));
    }

    // Logs "<what>() failed: <err>" at LOG_SUMMARY.
    static void log_failure(const char *what, DWORD err);

    bool sids_created() const { return sids_created_; }
    PSID null_sid() const { return null_sid_; }
    PSID everyone_sid() const { return everyone_sid_; }
    PSID administrators_sid() const { return administrators_sid_; }
    PSID users_sid() const { return users_sid_; }
    PSID creator_owner_sid() const { return creator_owner_sid_; }
    PSID creator_group_sid() const { return creator_group_sid_; }
    // The token's user SID, or null when it could not be read.
    PSID user_sid() const;
    // Default group of new ACLs, or null when none is known.
    PSID acl_group() const { return acl_group_; }
    HANDLE token() const { return token_; }

private:
    PSID null_sid_ = nullptr;
    PSID everyone_sid_ = nullptr;
    PSID administrators_sid_ = nullptr;
    PSID users_sid_ = nullptr;
    PSID creator_owner_sid_ = nullptr;
    PSID creator_group_sid_ = nullptr;
    bool sids_created_ = false;
    HANDLE token_ = nullptr;
    bool have_user_ = false;
    bool have_primary_group_ = false;
    PSID acl_group_ = nullptr;
    // TOKEN_USER and TOKEN_PRIMARY_GROUP records as GetTokenInformation fills them.
    alignas(8) unsigned char user_[56] = {};
    alignas(8) unsigned char primary_group_[48] = {};
};

// The process-wide token object; statically zero-initialised, lives until exit.
extern ProcessSecurity process_security;
