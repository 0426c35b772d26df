// The DACL a POSIX mode turns into, read back entry by entry, and the token queries.
#include "core/security.h"

#include "core/handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Builds DACLs from POSIX modes through ProcessSecurity and compares them entry by entry with
// tables of expected trustee, flags and mask. The table tests run on fixed SIDs without reading a
// token, so their results do not depend on the account. The token tests call create_standard_sids
// and then setup_token, and compare the answers with facts read directly from the Windows API. The
// last test also switches the primary group of the process token and has to put it back.
struct ExpectedAce {
    // Symbolic, because the SIDs are made at run time; sid_of turns each one into the fixture's
    // SID.
    enum Who { Owner, Group, Everyone, Null, CreatorOwner, CreatorGroup };
    Who who;
    BYTE flags;
    // Built from the file access rights: FILE_GENERIC_READ is 0x120089, FILE_GENERIC_WRITE
    // 0x120116 and FILE_GENERIC_EXECUTE 0x1200A0, so r-x is 0x1200A9 and rwx is 0x1201BF. Owner
    // masks add the standard rights 0x1F0000, which makes rw- 0x1F019F. A class without permission
    // bits still gets 0x20080, READ_CONTROL with FILE_READ_ATTRIBUTES.
    DWORD mask;
};

// One mode with its complete list of entries, in the order the DACL must hold them.
struct ModeCase {
    const char *name;
    uint32_t mode;
    std::vector<ExpectedAce> aces;
};

// INHERIT_ONLY_ACE keeps such an entry from applying to the directory itself; it only shapes what
// is created inside.
constexpr BYTE INH = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;
// Rows with this bit expect three more entries, the inheritable ones, at the end.
constexpr uint32_t DIR = POSIX_MODE_DIRECTORY;
using A = ExpectedAce;

// The owner keeps read and write in each row, even for 0500 (0x1F01BF) and 0031 (0x1F019F). Write
// and execute together add FILE_DELETE_CHILD, 0x40: group 3 in 0031 gives 0x1201F6. On a directory
// the sticky bit takes 0x40 away from group and everyone, and takes write out of their inheritable
// entries: 01773 gives everyone 0x1201B6 but passes on 0x1200A0. Setuid, setgid and sticky are
// kept as the mask of a null SID entry, the mode shifted right by nine bits, so 06711 gives 6.
const ModeCase mode_cases[] = {
    {"0644 file", 0644, {{A::Owner, 0, 0x1F019F}, {A::Group, 0, 0x120089}, {A::Everyone, 0, 0x120089}}},
    {"0755 dir",
     0755 | DIR,
     {{A::Owner, 0, 0x1F01FF},
      {A::Group, 0, 0x1200A9},
      {A::Everyone, 0, 0x1200A9},
      {A::CreatorOwner, INH, 0x1F01FF},
      {A::CreatorGroup, INH, 0x1200A9},
      {A::Everyone, INH, 0x1200A9}}},
    {"01777 dir",
     01777 | DIR,
     {{A::Owner, 0, 0x1F01FF},
      {A::Group, 0, 0x1201BF},
      {A::Everyone, 0, 0x1201BF},
      {A::Null, 0, 1},
      {A::CreatorOwner, INH, 0x1F01FF},
      {A::CreatorGroup, INH, 0x1200A9},
      {A::Everyone, INH, 0x1200A9}}},
    {"0200 file", 0200, {{A::Owner, 0, 0x1F019F}, {A::Group, 0, 0x20080}, {A::Everyone, 0, 0x20080}}},
    {"0500 file", 0500, {{A::Owner, 0, 0x1F01BF}, {A::Group, 0, 0x20080}, {A::Everyone, 0, 0x20080}}},
    {"0700 file", 0700, {{A::Owner, 0, 0x1F01FF}, {A::Group, 0, 0x20080}, {A::Everyone, 0, 0x20080}}},
    {"0666 file", 0666, {{A::Owner, 0, 0x1F019F}, {A::Group, 0, 0x12019F}, {A::Everyone, 0, 0x12019F}}},
    {"0642 file", 0642, {{A::Owner, 0, 0x1F019F}, {A::Group, 0, 0x120089}, {A::Everyone, 0, 0x120196}}},
    {"0031 file", 0031, {{A::Owner, 0, 0x1F019F}, {A::Group, 0, 0x1201F6}, {A::Everyone, 0, 0x1200A0}}},
    {"04755 file",
     04755,
     {{A::Owner, 0, 0x1F01FF}, {A::Group, 0, 0x1200A9}, {A::Everyone, 0, 0x1200A9}, {A::Null, 0, 4}}},
    {"06711 file",
     06711,
     {{A::Owner, 0, 0x1F01FF}, {A::Group, 0, 0x1200A0}, {A::Everyone, 0, 0x1200A0}, {A::Null, 0, 6}}},
    {"02775 dir",
     02775 | DIR,
     {{A::Owner, 0, 0x1F01FF},
      {A::Group, 0, 0x1201FF},
      {A::Everyone, 0, 0x1200A9},
      {A::Null, 0, 2},
      {A::CreatorOwner, INH, 0x1F01FF},
      {A::CreatorGroup, INH, 0x1201FF},
      {A::Everyone, INH, 0x1200A9}}},
    {"01773 dir",
     01773 | DIR,
     {{A::Owner, 0, 0x1F01FF},
      {A::Group, 0, 0x1201BF},
      {A::Everyone, 0, 0x1201B6},
      {A::Null, 0, 1},
      {A::CreatorOwner, INH, 0x1F01FF},
      {A::CreatorGroup, INH, 0x1200A9},
      {A::Everyone, INH, 0x1200A0}}},
    {"0600 dir",
     0600 | DIR,
     {{A::Owner, 0, 0x1F019F},
      {A::Group, 0, 0x20080},
      {A::Everyone, 0, 0x20080},
      {A::CreatorOwner, INH, 0x1F019F},
      {A::CreatorGroup, INH, 0x20080},
      {A::Everyone, INH, 0x20080}}},
};

// A SID of the shape a local user has: S-1-5-21-1-2-3-1001.
kvx::SidHandle make_user_sid() {
    // SECURITY_NT_AUTHORITY is a brace initializer, so it needs a variable whose address can be
    // passed.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    kvx::SidHandle sid;
    // The first 5 is the count of subauthorities: 21, 1, 2, 3 and 1001 are used and the three
    // zeros are ignored. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 5, 21, 1, 2, 3, 1001, 0, 0, 0, sid.put()));
    return sid;
}

// Supplies a ProcessSecurity with its standard SIDs made but no token read, plus an invented
// owner. A test that called setup_token here would break the expectation that owner and group are
// unknown.
class SecurityForMode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sec_.create_standard_sids()); }

    PSID sid_of(ExpectedAce::Who who) const {
        switch (who) {
        case A::Owner:
            return owner_.get();
        // Group stands for the Users SID because the table test passes that SID as the group.
        case A::Group:
            return sec_.users_sid();
        case A::Everyone:
            return sec_.everyone_sid();
        case A::Null:
            return sec_.null_sid();
        case A::CreatorOwner:
            return sec_.creator_owner_sid();
        case A::CreatorGroup:
            return sec_.creator_group_sid();
        }
        return nullptr;
    }

    ProcessSecurity sec_;
    kvx::SidHandle owner_ = make_user_sid();
};

TEST_F(SecurityForMode, EntriesFollowTheModeInOrder) {
    for (const ModeCase &c : mode_cases) {
        SCOPED_TRACE(c.name);
        // Storage for the descriptor and its ACL belongs to the caller. The returned pointer is
        // the address of out.descriptor, and the DACL pointer inside leads to out.acl, so out must
        // outlive both.
        ModeSecurity out;
        PSECURITY_DESCRIPTOR sd = sec_.security_for_mode("C:\\t\\x", owner_.get(), sec_.users_sid(), c.mode,
                                                         out.descriptor, reinterpret_cast<PACL>(out.acl));
        ASSERT_EQ(sd, &out.descriptor);
        ASSERT_TRUE(IsValidSecurityDescriptor(sd));

        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
        // A protected DACL takes no inheritable entries from the parent directory, so the listed
        // entries stay the only ones.
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
        EXPECT_TRUE(control & SE_DACL_PRESENT);
        EXPECT_FALSE(control & SE_DACL_DEFAULTED);

        // Owner and group are left to the token.
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &sid, &defaulted));
        EXPECT_EQ(sid, nullptr);
        ASSERT_TRUE(GetSecurityDescriptorGroup(sd, &sid, &defaulted));
        EXPECT_EQ(sid, nullptr);

        BOOL present = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
        ASSERT_TRUE(present);
        ASSERT_EQ(dacl, reinterpret_cast<PACL>(out.acl));
        EXPECT_EQ(dacl->AclRevision, ACL_REVISION);
        // AclSize is the whole reserved buffer, the same for three entries as for seven.
        EXPECT_EQ(dacl->AclSize, MODE_ACL_SIZE);
        // Must stop on a mismatch, since the loop uses the same index for the DACL and the
        // expected list.
        ASSERT_EQ(dacl->AceCount, c.aces.size());
        for (size_t i = 0; i < c.aces.size(); ++i) {
            SCOPED_TRACE(i);
            void *raw = nullptr;
            ASSERT_TRUE(GetAce(dacl, static_cast<DWORD>(i), &raw));
            auto *ace = static_cast<ACCESS_ALLOWED_ACE *>(raw);
            EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            EXPECT_EQ(ace->Header.AceFlags, c.aces[i].flags);
            EXPECT_EQ(ace->Mask, c.aces[i].mask) << std::hex << ace->Mask << " != " << c.aces[i].mask;
            // The SID is stored inline at the end of the entry, so the address of SidStart serves
            // as the PSID.
            EXPECT_TRUE(EqualSid(&ace->SidStart, sid_of(c.aces[i].who)));
        }
    }
}

TEST_F(SecurityForMode, UnknownOwnerAndGroupLeaveTheirEntriesOut) {
    // No token has been read: the owner's and group's entries cannot be made, the rest still is.
    ModeSecurity out;
    // This overload takes no SIDs and relies on what the object has read from the token, which is
    // nothing yet.
    PSECURITY_DESCRIPTOR sd = sec_.security_for_mode("C:\\t\\y", 0755 | DIR, out);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    // 0755 on a directory normally gives six entries; without owner and group, everyone and the
    // three inheritable ones remain.
    ASSERT_EQ(dacl->AceCount, 4u);
    void *raw = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &raw));
    EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE *>(raw)->SidStart, sec_.everyone_sid()));
    EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE *>(raw)->Mask, 0x1200A9u);
}

TEST(ProcessSecurityToken, SetupReadsTheUserAsDefaultOwner) {
    ProcessSecurity sec;
    ASSERT_TRUE(sec.create_standard_sids());
    EXPECT_TRUE(sec.sids_created());
    sec.setup_token();
    ASSERT_NE(sec.token(), nullptr);
    ASSERT_NE(sec.user_sid(), nullptr);
    EXPECT_TRUE(IsValidSid(sec.user_sid()));

    ModeSecurity out;
    // Owner and group now come from setup_token. A plain 0644 file gives three entries: the user
    // at index 0, the group at 1 and everyone at 2.
    PSECURITY_DESCRIPTOR sd = sec.security_for_mode("C:\\t\\z", 0644, out);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    void *raw = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &raw));
    EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE *>(raw)->SidStart, sec.user_sid()));
    EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE *>(raw)->Mask, 0x1F019Fu);
    // The primary group is read even where the token refuses a new owner (Wine does, with
    // error 1), so the group's entry is there.
    ASSERT_NE(sec.acl_group(), nullptr);
    EXPECT_TRUE(IsValidSid(sec.acl_group()));
    ASSERT_EQ(dacl->AceCount, 3u);
    ASSERT_TRUE(GetAce(dacl, 1, &raw));
    EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE *>(raw)->SidStart, sec.acl_group()));
    EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE *>(raw)->Mask, 0x120089u);
}

// Compares each SID with the one Windows itself builds for the same well-known type.
TEST(ProcessSecurityToken, WellKnownSidsHaveTheirValues) {
    ProcessSecurity sec;
    ASSERT_TRUE(sec.create_standard_sids());
    struct {
        PSID sid;
        WELL_KNOWN_SID_TYPE type;
    } const cases[] = {
        {sec.null_sid(), WinNullSid},
        {sec.everyone_sid(), WinWorldSid},
        {sec.administrators_sid(), WinBuiltinAdministratorsSid},
        {sec.users_sid(), WinBuiltinUsersSid},
        {sec.creator_owner_sid(), WinCreatorOwnerSid},
        {sec.creator_group_sid(), WinCreatorGroupSid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        BYTE buffer[SECURITY_MAX_SID_SIZE];
        // Set anew for each row, because CreateWellKnownSid overwrites it with the length it used.
        DWORD size = sizeof buffer;
        ASSERT_TRUE(CreateWellKnownSid(c.type, nullptr, buffer, &size));
        EXPECT_TRUE(EqualSid(c.sid, buffer));
    }
}

// The token's own answers, read here without the class: the user, the primary group, membership
// of Administrators and the symlink right must be what the token says, on every system.
struct TokenFacts {
    // Copies of the SID bytes, so they stay valid after the query buffers are gone; empty means
    // the fact could not be read.
    std::vector<unsigned char> user, primary_group;
    bool admin_member = false;
    bool symlink_right = false;
};

// Asks twice: the first call has no buffer and only reports the size, the second fetches the data.
// Failure gives an empty vector.
std::vector<unsigned char> token_information(HANDLE token, TOKEN_INFORMATION_CLASS which) {
    DWORD size = 0;
    GetTokenInformation(token, which, nullptr, 0, &size);
    // At least one byte, so data() has something to point at when no size was reported; the second
    // call then decides.
    std::vector<unsigned char> buffer(size ? size : 1);
    if (!GetTokenInformation(token, which, buffer.data(), static_cast<DWORD>(buffer.size()), &size))
        buffer.clear();
    return buffer;
}

// Turns a SID into bytes that compare with ==. A null or invalid SID gives an empty vector, which
// would equal another empty one, so the caller first asserts that its facts are not empty.
std::vector<unsigned char> sid_bytes(PSID sid) {
    if (!sid || !IsValidSid(sid))
        return {};
    const unsigned char *p = static_cast<const unsigned char *>(sid);
    return std::vector<unsigned char>(p, p + GetLengthSid(sid));
}

TokenFacts read_token_facts() {
    TokenFacts facts;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return facts;
    // The Sid pointer in TOKEN_USER leads into this same buffer, so the bytes are copied out while
    // it lives.
    std::vector<unsigned char> user = token_information(token, TokenUser);
    if (!user.empty())
        facts.user = sid_bytes(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid);
    std::vector<unsigned char> group = token_information(token, TokenPrimaryGroup);
    if (!group.empty())
        facts.primary_group = sid_bytes(reinterpret_cast<TOKEN_PRIMARY_GROUP *>(group.data())->PrimaryGroup);
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD admins_size = sizeof admins;
    BOOL member = FALSE;
    // With a null token Windows checks the caller's own token, and only an enabled group counts:
    // an administrator running with a filtered token gets false.
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size) &&
        CheckTokenMembership(nullptr, admins, &member))
        facts.admin_member = member != FALSE;
    LUID symlink;
    std::vector<unsigned char> privileges = token_information(token, TokenPrivileges);
    // The LUID of a privilege is local to the running system, so it is looked up by name.
    if (LookupPrivilegeValueW(nullptr, L"SeCreateSymbolicLinkPrivilege", &symlink) && !privileges.empty()) {
        const auto *list = reinterpret_cast<const TOKEN_PRIVILEGES *>(privileges.data());
        // Being listed is enough; the attributes are not looked at, so a privilege that is present
        // but disabled counts as held.
        for (DWORD i = 0; i < list->PrivilegeCount; ++i)
            if (list->Privileges[i].Luid.LowPart == symlink.LowPart &&
                list->Privileges[i].Luid.HighPart == symlink.HighPart)
                facts.symlink_right = true;
    }
    CloseHandle(token);
    return facts;
}

TEST(ProcessSecurityToken, QueriesAnswerWhatTheTokenSays) {
    ProcessSecurity sec;
    ASSERT_TRUE(sec.create_standard_sids());
    sec.setup_token();
    // Read before any switch, as this is the state the end of the test must return to.
    const TokenFacts facts = read_token_facts();
    ASSERT_FALSE(facts.user.empty());
    ASSERT_FALSE(facts.primary_group.empty());
    EXPECT_EQ(sec.in_administrators_group(), facts.admin_member);
    EXPECT_EQ(sec.can_create_symlinks(), facts.symlink_right);
    EXPECT_EQ(sid_bytes(sec.user_sid()), facts.user);
    EXPECT_EQ(sid_bytes(sec.acl_group()), facts.primary_group);

    // Switching the primary group: the ACL group follows the token only when the token took it
    // (Wine refuses with error 1); switching back restores the token's original group.
    const std::vector<unsigned char> admins = sid_bytes(sec.administrators_sid());
    sec.use_admins_primary_group();
    // Reads the token again instead of trusting the call, because the system may have refused the
    // change.
    const std::vector<unsigned char> switched = read_token_facts().primary_group;
    EXPECT_EQ(sid_bytes(sec.acl_group()), switched == admins ? admins : facts.primary_group);
    sec.restore_primary_group();
    // The token belongs to the whole process, so a group left switched would carry over into later
    // tests.
    EXPECT_EQ(read_token_facts().primary_group, facts.primary_group);
}

} // namespace
