// The process token and the descriptors built from POSIX modes.
#include "core/security.h"

#include "core/log.h"

#include <string>

ProcessSecurity process_security;

namespace {

// Access masks of the entries a mode turns into (see security_for_mode).
constexpr DWORD OWNER_BASE = 0x1F019F;              // full control but execute and delete-child
constexpr DWORD OWNER_EXEC = 0x1F01BF;              // ... with execute
constexpr DWORD OWNER_ALL = 0x1F01FF;               // ... with execute and delete-child
constexpr DWORD CLASS_READ = 0x120089;              // FILE_GENERIC_READ
constexpr DWORD CLASS_NO_READ = 0x20080;            // READ_CONTROL | FILE_READ_ATTRIBUTES
constexpr DWORD CLASS_EXEC = 0x1200A0;              // FILE_GENERIC_EXECUTE
constexpr DWORD CLASS_WRITE = 0x120116;             // FILE_GENERIC_WRITE
constexpr DWORD CLASS_WRITE_EXEC = 0x1201F6;        // write, execute and delete-child
constexpr DWORD CLASS_WRITE_EXEC_STICKY = 0x1201B6; // write and execute, no delete-child
constexpr BYTE INHERIT_ONLY_FLAGS = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;

// Mask of the group or Everyone entry from its three permission bits (r 4, w 2, x 1).
DWORD class_mask(uint32_t rwx, bool sticky, bool inheritable) {
    const bool r = rwx & 4, w = rwx & 2, x = rwx & 1;
    DWORD mask = r ? CLASS_READ : CLASS_NO_READ;
    // In a sticky directory nobody but the owner may delete: new children get no write at all.
    if (!w || (sticky && inheritable))
        return x ? mask | CLASS_EXEC : mask;
    if (!x)
        return mask | CLASS_WRITE;
    return mask | (sticky ? CLASS_WRITE_EXEC_STICKY : CLASS_WRITE_EXEC);
}

DWORD owner_mask(uint32_t mode) {
    if (!(mode & 0100))
        return OWNER_BASE;
    return (mode & 0200) ? OWNER_ALL : OWNER_EXEC;
}

void log_path_failure(const char *call, const char *path, const char *which, DWORD err) {
    Log(LOG_SUMMARY) << call << "(" << (path ? path : "") << which << ") failed: " << err << endLog;
}

} // namespace

ProcessSecurity::~ProcessSecurity() {
    if (token_)
        CloseHandle(token_);
    for (PSID *sid : {&null_sid_, &everyone_sid_, &administrators_sid_, &users_sid_, &creator_owner_sid_,
                      &creator_group_sid_}) {
        if (*sid)
            FreeSid(*sid);
        *sid = nullptr;
    }
}

void ProcessSecurity::log_failure(const char *what, DWORD err) {
    Log(LOG_SUMMARY) << what << "() failed: " << err << endLog;
}

bool ProcessSecurity::create_standard_sids() {
    SID_IDENTIFIER_AUTHORITY null_auth = SECURITY_NULL_SID_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY world_auth = SECURITY_WORLD_SID_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY nt_auth = SECURITY_NT_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY creator_auth = SECURITY_CREATOR_SID_AUTHORITY;
    struct Wanted {
        PSID *slot;
        SID_IDENTIFIER_AUTHORITY *auth;
        BYTE count;
        DWORD sub0, sub1;
        const char *name;
    } const wanted[] = {
        {&null_sid_, &null_auth, 1, SECURITY_NULL_RID, 0, "AllocateAndInitializeSid(null)"},
        {&everyone_sid_, &world_auth, 1, SECURITY_WORLD_RID, 0, "AllocateAndInitializeSid(everyone)"},
        {&administrators_sid_, &nt_auth, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
         "AllocateAndInitializeSid(administrators)"},
        {&users_sid_, &nt_auth, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS,
         "AllocateAndInitializeSid(users)"},
        {&creator_owner_sid_, &creator_auth, 1, SECURITY_CREATOR_OWNER_RID, 0,
         "AllocateAndInitializeSid(creator owner)"},
        {&creator_group_sid_, &creator_auth, 1, SECURITY_CREATOR_GROUP_RID, 0,
         "AllocateAndInitializeSid(creator group)"},
    };
    for (const Wanted &w : wanted) {
        if (*w.slot)
            continue;
        if (!AllocateAndInitializeSid(w.auth, w.count, w.sub0, w.sub1, 0, 0, 0, 0, 0, 0, w.slot)) {
            DWORD err = GetLastError();
            *w.slot = nullptr;
            log_failure(w.name, err);
            return false;
        }
    }
    sids_created_ = true;
    return true;
}

void ProcessSecurity::setup_token() {
    if (!token_ &&
        !OpenProcessToken(GetCurrentProcess(),
                          TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_DEFAULT | READ_CONTROL,
                          &token_)) {
        DWORD err = GetLastError();
        token_ = nullptr;
        log_failure("OpenProcessToken", err);
        return;
    }
    enable_backup_restore();
    Log(LOG_SUMMARY) << (can_create_symlinks() ? "User has symlink creation right"
                                               : "User has NO symlink creation right")
                     << endLog;
    // The token's default DACL is left as Windows made it: every object the program creates gets
    // an explicit descriptor from security_for_mode or inherits from its parent.
    if (!sids_created_)
        return;

    DWORD len = 0;
    if (!GetTokenInformation(token_, TokenUser, user_, sizeof user_, &len)) {
        log_failure("GetTokenInformation(user)", GetLastError());
        return;
    }
    have_user_ = true;
    TOKEN_OWNER owner = {user_sid()};
    // A token that refuses the owner still has its primary group, and without it every ACL the
    // program builds would lack the group's entry: read it either way.
    if (!SetTokenInformation(token_, TokenOwner, &owner, sizeof owner))
        log_failure("SetTokenInformation(owner)", GetLastError());
    if (!GetTokenInformation(token_, TokenPrimaryGroup, primary_group_, sizeof primary_group_, &len)) {
        log_failure("GetTokenInformation(pgrp)", GetLastError());
        have_primary_group_ = false;
        acl_group_ = nullptr;
        return;
    }
    have_primary_group_ = true;
    acl_group_ = reinterpret_cast<TOKEN_PRIMARY_GROUP *>(primary_group_)->PrimaryGroup;
}

void ProcessSecurity::enable_backup_restore() {
    struct {
        DWORD count;
        LUID_AND_ATTRIBUTES privileges[2];
    } wanted = {};
    wanted.count = 2;
    if (!LookupPrivilegeValueA(nullptr, SE_BACKUP_NAME, &wanted.privileges[0].Luid) ||
        !LookupPrivilegeValueA(nullptr, SE_RESTORE_NAME, &wanted.privileges[1].Luid)) {
        log_failure("LookupPrivilegeValue", GetLastError());
        return;
    }
    wanted.privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    wanted.privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
    if (!AdjustTokenPrivileges(token_, FALSE, reinterpret_cast<PTOKEN_PRIVILEGES>(&wanted), 0, nullptr,
                               nullptr)) {
        log_failure("AdjustTokenPrivileges", GetLastError());
        return;
    }
    // A successful call that could not enable everything says so through the last error.
    DWORD err = GetLastError();
    Log(LOG_SUMMARY) << (err == ERROR_NOT_ALL_ASSIGNED ? "User has NO backup/restore rights"
                                                       : "User has backup/restore rights")
                     << endLog;
}

bool ProcessSecurity::in_administrators_group() {
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators_sid_, &member)) {
        log_failure("CheckTokenMembership(administratorsSID)", GetLastError());
        return false;
    }
    return member != FALSE;
}

bool ProcessSecurity::can_create_symlinks() {
    LUID symlink;
    if (!LookupPrivilegeValueA(nullptr, SE_CREATE_SYMBOLIC_LINK_NAME, &symlink)) {
        log_failure("LookupPrivilegeValue", GetLastError());
        return false;
    }
    DWORD size = 0;
    GetTokenInformation(token_, TokenPrivileges, nullptr, 0, &size);
    std::string buffer(size ? size : sizeof(TOKEN_PRIVILEGES), '\0');
    if (!GetTokenInformation(token_, TokenPrivileges, &buffer[0], static_cast<DWORD>(buffer.size()), &size)) {
        log_failure("GetTokenInformation(privileges)", GetLastError());
        return false;
    }
    const auto *privileges = reinterpret_cast<const TOKEN_PRIVILEGES *>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID &luid = privileges->Privileges[i].Luid;
        if (luid.LowPart == symlink.LowPart && luid.HighPart == symlink.HighPart)
            return true;
    }
    return false;
}

void ProcessSecurity::use_admins_primary_group() {
    Log(LOG_SUMMARY) << "Changing gid to Administrators" << endLog;
    TOKEN_PRIMARY_GROUP group = {administrators_sid_};
    if (!SetTokenInformation(token_, TokenPrimaryGroup, &group, sizeof group)) {
        log_failure("SetTokenInformation", GetLastError());
        return;
    }
    acl_group_ = administrators_sid_;
}

void ProcessSecurity::restore_primary_group() {
    if (!have_primary_group_)
        return;
    Log(LOG_SUMMARY) << "Changing gid back to original" << endLog;
    if (!SetTokenInformation(token_, TokenPrimaryGroup, primary_group_, sizeof(TOKEN_PRIMARY_GROUP)))
        log_failure("SetTokenInformation", GetLastError());
}

PSID ProcessSecurity::user_sid() const {
    return have_user_ ? reinterpret_cast<const TOKEN_USER *>(user_)->User.Sid : nullptr;
}

PSECURITY_DESCRIPTOR ProcessSecurity::security_for_mode(const char *path, PSID owner, PSID group,
                                                        uint32_t mode, SECURITY_DESCRIPTOR &sd, PACL acl) {
    if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION))
        log_path_failure("InitializeSecurityDescriptor", path, "", GetLastError());
    // Protected: the parent's inheritable entries must not widen the rights the mode gives.
    SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (!InitializeAcl(acl, MODE_ACL_SIZE, ACL_REVISION))
        log_path_failure("InitializeAcl", path, "", GetLastError());

    if (!owner)
        owner = user_sid();
    if (!group)
        group = acl_group_;
    const bool sticky = mode & POSIX_MODE_STICKY;
    const DWORD owner_access = owner_mask(mode);
    const DWORD group_access = class_mask((mode >> 3) & 7, sticky, false);
    const DWORD everyone_access = class_mask(mode & 7, sticky, false);

    auto add = [&](BYTE flags, DWORD access, PSID sid, const char *which) {
        // A SID that is not known (token not read, SIDs not made) is a failed entry, not a call
        // with a null pointer.
        if (!sid)
            SetLastError(ERROR_INVALID_SID);
        if (!sid || !AddAccessAllowedAceEx(acl, ACL_REVISION, flags, access, sid))
            log_path_failure("AddAccessAllowedAceEx", path, which, GetLastError());
    };
    add(0, owner_access, owner, ", owner");
    add(0, group_access, group, ", group");
    add(0, everyone_access, everyone_sid_, ", everyone");
    // The set-user-id, set-group-id and sticky bits travel as the mask of an entry for the null
    // SID, which grants nothing.
    if (mode & (POSIX_MODE_SETUID | POSIX_MODE_SETGID | POSIX_MODE_STICKY))
        add(0, (mode >> 9) & 7, null_sid_, ", null");
    if (mode & POSIX_MODE_DIRECTORY) {
        add(INHERIT_ONLY_FLAGS, owner_access, creator_owner_sid_, ", creator owner");
        add(INHERIT_ONLY_FLAGS, class_mask((mode >> 3) & 7, sticky, true), creator_group_sid_,
            ", creator group");
        add(INHERIT_ONLY_FLAGS, class_mask(mode & 7, sticky, true), everyone_sid_, ", everyone inherit");
    }

    // Owner and group stay unset so new objects take the token's owner and primary group.
    if (!SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE))
        log_path_failure("SetSecurityDescriptorDacl", path, "", GetLastError());
    return &sd;
}
