// The property sheet with scripted pages: the next/back and unattended conventions, skipped
// pages, the resizable frame and the confirmation of Cancel.
#include "wizard/prop_sheet.h"
#include "wizard/property_page.h"

#include "core/state.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the pages were asked, in order, as "activate 202" or "next 202". The tests compare the
// whole list, so an extra call fails as much as a lacking one.
std::vector<std::string> trace;

void record(const char *what, int id) {
    trace.push_back(std::string(what) + " " + std::to_string(id));
}

// Ends the wizard through its Cancel button, confirmed by itself (package-manager mode).
void cancel_confirmed(HWND frame) {
    // Set before the click is handled, so that the confirmation finds it. It stays at 2 until
    // TearDown, and a page activated in that mode is also asked for its unattended step.
    unattended_mode = 2;
    PostMessageW(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
}

// A page whose answers come from the test; each list is used in turn, its last value repeats.
class ScriptedPage : public PropertyPage {
public:
    ScriptedPage(int dialog, std::vector<int> steps = {}, std::vector<int> nexts = {}, bool applicable = true)
        : steps_(std::move(steps)), nexts_(std::move(nexts)), applicable_(applicable) {
        // Comes after the lists are stored, so the page has its answers before its window can ask
        // for them.
        create(dialog);
    }
    std::function<void(ScriptedPage &)> on_activate;
    // Filled in after construction, unlike the other two lists; while it is empty, Back moves to
    // the neighbour.
    std::vector<int> backs;

    void page_activated() override {
        // Recorded before the callback runs, so that whatever the callback sets off comes later in
        // the trace.
        record("activate", dialog_id());
        ++activations;
        if (on_activate)
            on_activate(*this);
    }
    bool is_applicable() const override { return applicable_; }
    int next_pressed() override {
        record("next", dialog_id());
        return take(nexts_, PAGE_MOVE_ON);
    }
    int back_pressed() override {
        record("back", dialog_id());
        return take(backs, PAGE_MOVE_ON);
    }
    int finish_pressed() override {
        record("finish", dialog_id());
        return 1;
    }
    int unattended_step() override {
        record("step", dialog_id());
        // A page without scripted steps says it cannot decide, where Next and Back without a
        // script simply move on.
        return take(steps_, PAGE_CANNOT_DECIDE);
    }
    bool handle_app_message(UINT message, WPARAM, LPARAM) override {
        if (on_app_message)
            on_app_message(*this, message);
        return true;
    }
    std::function<void(ScriptedPage &, UINT)> on_app_message;
    int activations = 0;

private:
    // With {A, B} the answers are A, B, B and so on: the front is removed only while another value
    // follows it. An empty list gives the fallback and stays empty.
    static int take(std::vector<int> &list, int fallback) {
        if (list.empty())
            return fallback;
        int v = list.front();
        if (list.size() > 1)
            list.erase(list.begin());
        return v;
    }
    std::vector<int> steps_, nexts_;
    bool applicable_;
};

class SheetTest : public testing::Test {
protected:
    // The trace and the mode are shared by the whole process, so each test starts from an empty
    // trace in attended mode.
    void SetUp() override {
        module_instance = GetModuleHandleW(nullptr);
        trace.clear();
        unattended_mode = 0;
    }
    void TearDown() override { unattended_mode = 0; }
};

TEST_F(SheetTest, UnattendedWalkFollowsEachPagesStep) {
    unattended_mode = 1;
    ScriptedPage source(202, {209}); // jumps over the root page
    ScriptedPage root(201, {0});
    ScriptedPage local(209, {0});          // moves on
    ScriptedPage net(205, {0}, {}, false); // not applicable: never asked
    ScriptedPage confirm(225, {PAGE_STAY});
    // Staying leaves the page up; the page then finishes the wizard itself.
    confirm.on_activate = [](ScriptedPage &p) { p.owner()->press_wizard_button(PSBTN_FINISH); };
    PropSheet sheet;
    for (ScriptedPage *p : {&source, &root, &local, &net, &confirm})
        sheet.append_page(p);
    ASSERT_TRUE(sheet.run());
    // 202 answers 209, which passes over 201. 209 answers 0 and moves on, and since 205 is not
    // applicable the walk lands on 225. Finish is pressed during that activation but recorded
    // after the step, so a pressed button takes effect only once the page has been asked.
    const std::vector<std::string> want = {"activate 202", "step 202", "activate 209", "step 209",
                                           "activate 225", "step 225", "finish 225"};
    EXPECT_EQ(trace, want);
    EXPECT_EQ(root.activations, 0);
    EXPECT_EQ(net.activations, 0);
}

TEST_F(SheetTest, NextAndBackReturnValuesMoveStayOrJump) {
    ScriptedPage first(202, {PAGE_STAY}, {225}); // Next jumps to the last page
    ScriptedPage skipped(201, {}, {}, false);
    ScriptedPage middle(209);
    ScriptedPage last(225, {}, {PAGE_STAY}); // Next stays
    last.backs = {209};                      // Back jumps to 209
    middle.backs = {0};                      // Back goes to the neighbour (201 is skipped)
    // The first visit presses Next, which jumps to 225. Coming back here closes the circle, and
    // the second visit ends the wizard.
    first.on_activate = [](ScriptedPage &p) {
        if (p.activations == 1)
            p.owner()->press_wizard_button(PSBTN_NEXT);
        else
            cancel_confirmed(sheet_frame_window());
    };
    // Both presses are made at once. Next answers with a stay, so Back still finds this page
    // active and jumps to 209.
    last.on_activate = [](ScriptedPage &p) {
        p.owner()->press_wizard_button(PSBTN_NEXT);
        p.owner()->press_wizard_button(PSBTN_BACK);
    };
    middle.on_activate = [](ScriptedPage &p) { p.owner()->press_wizard_button(PSBTN_BACK); };
    PropSheet sheet;
    for (ScriptedPage *p : {&first, &skipped, &middle, &last})
        sheet.append_page(p);
    // The second activation of the first page switches to mode 2 to cancel, so it also asks the
    // page's unattended step, which stays.
    ASSERT_TRUE(sheet.run());
    const std::vector<std::string> want = {"activate 202", "next 202", "activate 225", "next 225", "back 225",
                                           "activate 209", "back 209", "activate 202", "step 202"};
    EXPECT_EQ(trace, want);
    // The page between 202 and 209 was passed over in both directions.
    EXPECT_EQ(skipped.activations, 0);
}

// Screen coordinates, so positions of the button, the page and the frame can be compared before
// and after a resize.
RECT screen_rect(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return r;
}

TEST_F(SheetTest, FirstResizeMovesButtonsAndGrowsPageAndSheetKeepsItsMinimum) {
    struct Seen {
        RECT next_before, next_after, page_before, page_after, frame_first, frame_shrunk;
    } seen{};
    ScriptedPage page(202, {PAGE_STAY});
    ScriptedPage other(225);
    // Measuring waits for a posted message, so it starts after the activation has returned and not
    // in the middle of showing the page.
    page.on_activate = [](ScriptedPage &p) { p.post_to_self(0x8001); };
    page.on_app_message = [&seen](ScriptedPage &p, UINT) {
        HWND frame = sheet_frame_window();
        seen.next_before = screen_rect(GetDlgItem(frame, 0x3024));
        seen.page_before = screen_rect(p.handle());
        seen.frame_first = screen_rect(frame);
        // Refers to the size taken before any resize, so both calls below work from the first size
        // and not from the current one.
        const RECT &f = seen.frame_first;
        SetWindowPos(frame, nullptr, 0, 0, f.right - f.left + 100, f.bottom - f.top + 100,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // SetWindowPos has returned by now, so the new layout can be read at once.
        seen.next_after = screen_rect(GetDlgItem(frame, 0x3024));
        seen.page_after = screen_rect(p.handle());
        // Smaller than the first size is refused.
        SetWindowPos(frame, nullptr, 0, 0, f.right - f.left - 50, f.bottom - f.top - 50,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        seen.frame_shrunk = screen_rect(frame);
        // Ends the run from inside the handler; the click is posted and is handled after the
        // handler returns.
        cancel_confirmed(frame);
    };
    PropSheet sheet;
    sheet.append_page(&page);
    sheet.append_page(&other);
    ASSERT_TRUE(sheet.run());
    // The frame grew by 100 in both directions. The button keeps its distance to the lower right
    // corner and so moves by 100, while the page takes up the same 100 in width and height.
    EXPECT_EQ(seen.next_after.left - seen.next_before.left, 100);
    EXPECT_EQ(seen.next_after.top - seen.next_before.top, 100);
    EXPECT_EQ(seen.page_after.right - seen.page_after.left,
              seen.page_before.right - seen.page_before.left + 100);
    EXPECT_EQ(seen.page_after.bottom - seen.page_after.top,
              seen.page_before.bottom - seen.page_before.top + 100);
    // Compared with at least, because the frame only has to refuse to go below its first size.
    EXPECT_GE(seen.frame_shrunk.right - seen.frame_shrunk.left,
              seen.frame_first.right - seen.frame_first.left);
    EXPECT_GE(seen.frame_shrunk.bottom - seen.frame_shrunk.top,
              seen.frame_first.bottom - seen.frame_first.top);
}

// Answers the next message box of this process with `button`, and keeps its text.
void answer_box(int button, std::string &text, std::atomic<bool> &done) {
    // Looks for the box up to 200 times, 50 ms apart, so about ten seconds. The flag ends the
    // search early if the question was settled without a box.
    for (int i = 0; i < 200 && !done; ++i) {
        HWND box = FindWindowW(L"#32770", nullptr);
        // In a message box the control 0xFFFF holds the text. Asking for it passes over a dialog
        // without such a control.
        if (box && GetDlgItem(box, 0xFFFF)) {
            wchar_t buffer[512] = L"";
            GetDlgItemTextW(box, 0xFFFF, buffer, 512);
            text = wide_to_codepage(buffer, CP_UTF8);
            // The text is stored before the click, because the click closes the box.
            PostMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
            return;
        }
        Sleep(50);
    }
}

TEST_F(SheetTest, CancelConfirmationByMode) {
    unattended_mode = 1;
    // Nobody is there to answer in the first two cases, so a box that waited for a click would
    // hang the test.
    EXPECT_FALSE(confirm_cancel(nullptr)); // quiet mode drops the request
    unattended_mode = 2;
    EXPECT_TRUE(confirm_cancel(nullptr)); // package-manager mode answers Yes by itself

    unattended_mode = 0;
    const struct {
        int button;
        bool confirmed;
    } answers[] = {{IDYES, true}, {IDNO, false}};
    for (const auto &a : answers) {
        SCOPED_TRACE(a.button);
        std::string text;
        std::atomic<bool> done{false};
        // confirm_cancel blocks this thread while the box is up, so the answer has to come from
        // another one. std::ref is needed because std::thread copies its arguments.
        std::thread answerer(answer_box, a.button, std::ref(text), std::ref(done));
        const bool confirmed = confirm_cancel(nullptr);
        // Set before the join, so the helper stops looking if no box ever came up.
        done = true;
        answerer.join();
        EXPECT_EQ(confirmed, a.confirmed);
        // Safe to read only after the join, since the helper thread writes it.
        EXPECT_EQ(
            text,
            "Are you sure you want to exit setup? Any current download or installation will be aborted.");
    }
}

} // namespace
