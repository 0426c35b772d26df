// The install run: carries out the solver's plan once the archives are in the local package
// directory.
#include "install/install_run.h"

#include "catalogue/package_db.h"
#include "core/exception.h"
#include "core/exit.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/msgbox.h"
#include "core/options/option.h"
#include "core/state.h"
#include "core/text.h"
#include "install/disk_usage.h"
#include "install/install_context.h"
#include "resource.h"
#include "streams/io_stream.h"

#include <cerrno>
#include <cstring>
#include <memory>

// Applies a plan of versions to install or erase in a fixed order: directories, archive checks,
// preremove scripts, removals, binary archives, source archives, then the package database. The
// plan comes from a registered callback and is empty without one. One InstallContext does the
// per-package work; its error_count, the process-wide counters and reboot_needed decide the
// closing message. Every archive to be installed is checked before the first script runs, so a
// corrupt one ends the program while the installed packages are still untouched.
static BoolOption no_write_registry_option(false, 0, "no-write-registry", IDS_HELP_NO_WRITE_REGISTRY);

// The bound of 21 is repeated in the header; a row taken out without lowering both would leave a
// null path for the loop in run_install. Mode 01777 lets everyone create entries but, through the
// sticky bit, delete only their own; 0755 leaves writing to the owner.
const StandardDirectory standard_directories[21] = {
    {"/bin", 0755},       {"/dev", 0755},           {"/dev/mqueue", 01777},   {"/dev/shm", 01777},
    {"/etc", 0755},       {"/etc/fstab.d", 01777},  {"/home", 01777},         {"/lib", 0755},
    {"/tmp", 01777},      {"/usr", 0755},           {"/usr/bin", 0755},       {"/usr/lib", 0755},
    {"/usr/local", 0755}, {"/usr/local/bin", 0755}, {"/usr/local/etc", 0755}, {"/usr/local/lib", 0755},
    {"/usr/src", 0755},   {"/usr/tmp", 01777},      {"/var/log", 01777},      {"/var/run", 01777},
    {"/var/tmp", 01777},
};

namespace {

InstallPlanSource plan_source = nullptr;

// The closing note of the run (step 19 of the run).
void choose_closing_message(const InstallContext &context) {
    // An unattended run keeps the exit message it already had after a success or when no member
    // was handled, but errors and a needed reboot still set one. The reboot check follows the
    // error check, so with two errors and a pending reboot the reboot message is kept.
    const bool unattended = unattended_mode != 0;
    if (members_handled > 0) {
        if (context.error_count == 0) {
            if (!unattended)
                exit_message_id = IDS_NOTE_INSTALL_COMPLETE;
        } else {
            exit_message_id = IDS_NOTE_INSTALL_INCOMPLETE;
        }
        if (reboot_needed)
            exit_message_id = IDS_NOTE_REBOOT_REQUIRED;
    } else if (!unattended) {
        exit_message_id = packages_uninstalled > 0 ? IDS_NOTE_UNINSTALL_COMPLETE : IDS_NOTE_NOTHING_INSTALLED;
    }
}

// An old korvex1.dll in the Windows system directory shadows the one under the root.
void offer_old_dll_removal(HWND owner) {
    wchar_t system[MAX_PATH + 14];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // Zero is a failure, and a result of MAX_PATH or more is the size the call wanted, with no
    // usable path in the buffer.
    if (n == 0 || n >= MAX_PATH)
        return;
    std::string path = wide_to_utf8(system, n) + "\\korvex1.dll";
    if (exists_posix(path.c_str(), 0) != 0)
        return;
    if (mbox_resource(owner, IDS_OLD_DLL_FOUND, MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO, path.c_str()) !=
        IDYES)
        return;
    LongWidePath wide(path);
    if (!wide || !DeleteFileW(wide.get()))
        mbox_resource(owner, IDS_OLD_DLL_UNDELETABLE, MB_TASKMODAL | MB_ICONWARNING | MB_OK, path.c_str());
}

packagemeta *binary_package(PackageDatabase &db, const VersionHandle &version) {
    return db.find_package(PackageConstraint(version.name()));
}

} // namespace

void set_install_plan_source(InstallPlanSource source) {
    plan_source = source;
}

InstallPlan current_install_plan() {
    if (plan_source)
        return plan_source();
    Log(LOG_SUMMARY) << "warning: no plan was handed to the install run; nothing is installed or removed"
                     << endLog;
    return InstallPlan();
}

void run_install(HWND owner, Feedback &feedback, const InstallPlan &plan) {
    members_handled = 0;
    packages_uninstalled = 0;
    InstallContext context;
    reboot_needed = false;
    PackageDatabase db;

    io_stream::make_path(PATH_TO_DIR, "file://" + root_native_path(), 0755);
    for (const StandardDirectory &row : standard_directories) {
        std::string native = posix_to_native(row.path);
        if (!native.empty())
            io_stream::make_path(PATH_TO_DIR, "file://" + native, row.mode);
    }
    {
        // Opening for writing creates the file or cuts an old one to zero length. It has to follow
        // the loop above, which makes /var/run; a failure to open is passed over.
        std::unique_ptr<io_stream> utmp(io_stream::open("kvxfile:///var/run/utmp", "wb", 0666));
        if (utmp)
            utmp->close();
    }
    context.clear_status_lines();
    install_bytes_total = 0;
    install_bytes_done = 0;
    progress_display().set_disk_bar(disk_usage_percent(root_native_path()), 100);
    if (!no_write_registry_option.value())
        save_root_dir();

    progress_display().set_stage_text_id(IDS_PROGRESS_CALCULATING);
    // Summed ahead so that the bar has its full scale during the checks: archives of 300 and 100
    // bytes show 300 of 400, then 400 of 400. With a sum of zero the bar is not moved.
    int64_t sum = 0;
    for (const InstallStep &step : plan)
        if (step.kind == STEP_INSTALL)
            sum += step.version.package_source().size;

    std::vector<VersionHandle> binary_installs, source_installs, erases;
    int64_t done = 0;
    for (const InstallStep &step : plan) {
        if (step.kind == STEP_INSTALL) {
            packagesource &archive_record = step.version.package_source();
            try {
                archive_record.check_integrity(feedback);
            } catch (Exception *e) {
                // Exceptions are thrown as pointers, so the handler owns this one and frees it;
                // release() hands it on intact when the error is not a corrupt package.
                std::unique_ptr<Exception> owned(e);
                if (e->app_errno() != APPERR_CORRUPT_PACKAGE)
                    throw owned.release();
                fatal(owner, IDS_CORRUPT_LOCAL_COPY, step.version.name().c_str());
            }
            done += archive_record.size;
            // Grows only once the archive has passed its check, and is the scale of the total bar
            // during extraction.
            install_bytes_total += archive_record.size;
            (step.version.is_source() ? source_installs : binary_installs).push_back(step.version);
        } else if (step.kind == STEP_ERASE) {
            erases.push_back(step.version);
        }
        if (sum > 0)
            progress_display().set_total_bar(done, sum);
    }

    progress_display().set_total_bar(0, 100);
    // All preremove scripts run before any file is removed, since one may need programs or data of
    // another package being erased. The perpetual scripts of strata 0 and z bracket the packages'
    // own and run even when the plan erases nothing.
    context.run_perpetual_preremove("0");
    progress_display().set_total_bar(0, 100);
    for (size_t i = 0; i < erases.size(); ++i) {
        if (packagemeta *package = binary_package(db, erases[i]))
            context.run_preremove_script(*package);
        progress_display().set_total_bar(int64_t(i + 1), int64_t(erases.size()));
    }
    progress_display().set_total_bar(0, 100);
    context.run_perpetual_preremove("z");
    progress_display().set_total_bar(0, 100);
    for (size_t i = 0; i < erases.size(); ++i) {
        if (packagemeta *package = binary_package(db, erases[i]))
            context.uninstall_package_files(*package);
        progress_display().set_total_bar(int64_t(i + 1), int64_t(erases.size()));
    }

    for (const VersionHandle &version : binary_installs) {
        try {
            packagemeta *package = binary_package(db, version);
            if (!package) {
                // A consistent database always has the record; without one there is nothing to
                // record the installation in, so the archive is not touched.
                Log(LOG_SUMMARY) << "error: no package record for " << version.name() << "; not installing it"
                                 << endLog;
                ++context.error_count;
                continue;
            }
            context.install_package_archive(*package, version, version.package_source(), "kvxfile://", "/",
                                            owner);
        } catch (std::exception *e) {
            // Any answer but yes ends the program here, before the database is written below; yes
            // goes on with the next archive.
            std::unique_ptr<std::exception> owned(e);
            if (yesno(owner, IDS_INSTALL_ERROR_CONTINUE, e->what()) != IDYES) {
                Log(LOG_SUMMARY) << "User cancelled setup after install error" << endLog;
                exit_program(1);
            }
        }
    }
    for (const VersionHandle &version : source_installs) {
        packagemeta *package = db.find_source_package(PackageConstraint(version.name()));
        if (!package) {
            Log(LOG_SUMMARY) << "error: no source package record for " << version.name()
                             << "; not installing it" << endLog;
            ++context.error_count;
            continue;
        }
        context.install_package_archive(*package, version, version.package_source(), "kvxfile://",
                                        "/usr/src/", owner);
    }

    if (reboot_needed)
        note(owner, IDS_NOTE_REBOOT_REQUIRED);

    int err = db.write_installed_db();
    // The result is an errno value, zero for success; the fallback text covers a value strerror
    // has no words for.
    if (err != 0) {
        const char *reason = strerror(err);
        fatal(owner, IDS_CANT_WRITE, "Package Database", reason && *reason ? reason : "(unknown error)");
    }

    if (context.error_count == 0)
        offer_old_dll_removal(owner);
    choose_closing_message(context);
}
