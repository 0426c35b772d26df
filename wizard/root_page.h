// The root page: the installation root and the install scope (all users or just me); on Next
// the root's form, a drive root, blanks and an installation for another architecture are checked.
#pragma once

#include "core/options/option.h"
#include "wizard/property_page.h"

#include <cstdint>
#include <string>

// "root": the installation root given on the command line ("" when absent).
extern StringOption root_option;

class RootPage : public PropertyPage {
public:
    RootPage();
    // The page record from dialog 201.
    bool create();

    bool handle_command(int control_id, HWND control, int notification) override;
    // The root from "root" or the mount table, the scope by the user's rights.
    void init_dialog() override;
    void page_activated() override;
    // False for a download-only run.
    bool is_applicable() const override;
    // 0 when the root is taken, -1 to stay (a box says why).
    int next_pressed() override;
    int back_pressed() override;
    // next_pressed; a refused root ends the run (-2) instead of waiting for a user.
    int unattended_step() override;

    // install_scope from the radios; the mount table for the edit's text.
    void save();
    // Back and Next when there is a root text and a scope, else Back only.
    void update_buttons();
    void browse_for_root();

private:
    std::string initial_root_;
};

// The root controls' state without administrator rights: "All Users" disabled, "Just Me" chosen
// (install_scope 526). With them, probe_install_scope decides.
void apply_scope_rights(HWND page, bool administrator);

// The COFF machine field of an image whose PE header starts at offset 128 (the word at 132 of its
// first 376 bytes), read from the native path; 0 when the file cannot be opened or is shorter.
uint16_t read_pe_machine(const std::string &path);

// The root text's form: a letter, ':' and '/' or '\'.
bool root_form_acceptable(const std::string &text);
// A drive root: everything after the first '/' or '\' is '/' or '\' ("C:\", "D://").
bool is_drive_root(const std::string &root);
