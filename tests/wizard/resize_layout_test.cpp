// Anchor modes on one axis, and the tracker moving real controls of a dialog.
#include "wizard/resize_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct EdgeCase {
    int mode;
    long start, end;
    int d;
    long want_start, want_end;
};

TEST(ApplyAnchorEdges, EveryModeWithOddAndNegativeChanges) {
    // half = d / 2 rounded toward zero: 7 -> 3, -7 -> -3, 1 -> 0, -1 -> 0.
    const EdgeCase cases[] = {
        {ANCHOR_FIXED, 10, 50, 7, 10, 50},
        {ANCHOR_FIXED, 10, 50, -7, 10, 50},
        {ANCHOR_MOVE_HALF, 10, 50, 7, 13, 54},
        {ANCHOR_MOVE_HALF, 10, 50, -7, 7, 46},
        {ANCHOR_MOVE_HALF, 10, 50, 1, 10, 51},
        {ANCHOR_MOVE_HALF, 10, 50, -1, 10, 49},
        {ANCHOR_MOVE, 10, 50, 7, 17, 57},
        {ANCHOR_MOVE, 10, 50, -7, 3, 43},
        {ANCHOR_MOVE, 10, 50, 100, 110, 150},
        {ANCHOR_STRETCH, 10, 50, 7, 10, 57},
        {ANCHOR_STRETCH, 10, 50, -7, 10, 43},
        {ANCHOR_STRETCH_HALF, 10, 50, 7, 10, 53},
        {ANCHOR_STRETCH_HALF, 10, 50, -7, 10, 47},
        {ANCHOR_STRETCH_HALF, 10, 50, -1, 10, 50},
        {ANCHOR_HALF_THEN_FULL, 10, 50, 7, 13, 57},
        {ANCHOR_HALF_THEN_FULL, 10, 50, -7, 7, 43},
        {ANCHOR_HALF_THEN_FULL, 10, 50, 0, 10, 50},
        {6, 10, 50, 7, 10, 50},
        {-1, 10, 50, 7, 10, 50},
        {100, 10, 50, -7, 10, 50},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " d " << c.d);
        long start = c.start, end = c.end;
        apply_anchor_edges(c.mode, start, end, c.d);
        EXPECT_EQ(start, c.want_start);
        EXPECT_EQ(end, c.want_end);
    }
}

// A bare window with child controls, sized in client pixels.
class TrackerTest : public testing::Test {
protected:
    void SetUp() override {
        dialog_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(dialog_);
        resize_client(400, 300);
        add_control(1, 10, 10, 100, 20);  // stretched horizontally
        add_control(2, 300, 10, 80, 20);  // moved horizontally
        add_control(3, 10, 250, 100, 20); // moved down
        add_control(4, 10, 40, 380, 200); // stretched both ways
    }
    void TearDown() override { DestroyWindow(dialog_); }

    void resize_client(int w, int h) {
        RECT r{0, 0, w, h};
        AdjustWindowRectEx(&r, GetWindowLongW(dialog_, GWL_STYLE), FALSE, 0);
        SetWindowPos(dialog_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    void add_control(int id, int x, int y, int w, int h) {
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, x, y, w, h, dialog_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                        nullptr);
    }
    RECT place(int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog_, id), &r);
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT *>(&r), 2);
        return r;
    }

    HWND dialog_ = nullptr;
};

const ControlAnchor test_table[] = {
    {1, ANCHOR_STRETCH, ANCHOR_FIXED},
    {99, ANCHOR_MOVE, ANCHOR_MOVE}, // no such control: skipped, the rows after it still apply
    {2, ANCHOR_MOVE, ANCHOR_FIXED},
    {3, ANCHOR_FIXED, ANCHOR_MOVE},
    {0, ANCHOR_MOVE, ANCHOR_MOVE}, // end of the table
    {4, ANCHOR_MOVE, ANCHOR_MOVE},
};
const ControlAnchor second_table[] = {
    {4, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {-1, 0, 0},
};

TEST_F(TrackerTest, FirstCallRecordsLaterCallsApplyEveryTableInOrder) {
    SizeTracker tracker;
    tracker.add_table(test_table);
    tracker.add_table(second_table);
    tracker.update_size(dialog_);
    EXPECT_TRUE(tracker.has_size());
    EXPECT_EQ(place(2).left, 300); // recording moves nothing

    resize_client(500, 350);
    tracker.update_size(dialog_);
    EXPECT_EQ(place(1).right, 210);
    EXPECT_EQ(place(1).left, 10);
    EXPECT_EQ(place(2).left, 400);
    EXPECT_EQ(place(2).right, 480);
    EXPECT_EQ(place(3).top, 300);
    RECT big = place(4);
    EXPECT_EQ(big.left, 10); // the row after the end marker never applies
    EXPECT_EQ(big.right, 490);
    EXPECT_EQ(big.bottom, 290);

    // Shrinking back returns every control to its first place.
    resize_client(400, 300);
    tracker.update_size(dialog_);
    EXPECT_EQ(place(1).right, 110);
    EXPECT_EQ(place(2).left, 300);
    EXPECT_EQ(place(3).top, 250);
    EXPECT_EQ(place(4).right, 390);
    EXPECT_EQ(place(4).bottom, 240);
}

struct PageLayout {
    int dialog;
    const ControlAnchor *table; // besides the default table of every page
};

INT_PTR CALLBACK quiet_dialog_proc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// Every page template with its tables: growing the page by 100 pixels each way must not make
// two controls overlap that did not overlap before (a stretched control running into a moving
// or fixed one), and the header icon keeps to the right edge.
TEST(LayoutTables, GrowingAPageRunsNoControlIntoAnother) {
    const PageLayout pages[] = {
        {200, splash_page_anchors},
        {201, root_page_anchors},
        {202, nullptr},
        {204, site_page_anchors},
        {205, nullptr},
        {209, local_dir_page_anchors},
        {213, chooser_page_anchors},
        {216, progress_page_anchors},
        {218, nullptr},
        {219, desktop_page_anchors},
        {220, prereq_page_anchors},
        {222, postinstall_page_anchors},
        {225, confirm_page_anchors},
    };
    HWND host = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 1200, 900, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(host);
    for (const PageLayout &p : pages) {
        SCOPED_TRACE(testing::Message() << "dialog " << p.dialog);
        if (!FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(p.dialog),
                           reinterpret_cast<LPCWSTR>(RT_DIALOG)))
            continue; // a template of another area that is not in the tree yet
        HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(p.dialog), host,
                                       quiet_dialog_proc, 0);
        ASSERT_TRUE(page);
        struct Placed {
            HWND control;
            RECT before, after;
        };
        std::vector<Placed> controls;
        for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE))
                continue; // shown in turn with another one in the same place
            RECT r;
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT *>(&r), 2);
            controls.push_back({c, r, r});
        }
        RECT icon_before{};
        if (HWND icon = GetDlgItem(page, 559)) {
            GetWindowRect(icon, &icon_before);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT *>(&icon_before), 2);
        }
        apply_anchor_table(page, default_page_anchors, 100, 100);
        apply_anchor_table(page, p.table, 100, 100);
        for (Placed &c : controls) {
            GetWindowRect(c.control, &c.after);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT *>(&c.after), 2);
        }
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j) {
                RECT meet;
                if (IntersectRect(&meet, &controls[i].before, &controls[j].before))
                    continue; // a group box and its contents
                EXPECT_FALSE(IntersectRect(&meet, &controls[i].after, &controls[j].after))
                    << "controls " << GetDlgCtrlID(controls[i].control) << " and "
                    << GetDlgCtrlID(controls[j].control);
            }
        if (HWND icon = GetDlgItem(page, 559)) {
            RECT r;
            GetWindowRect(icon, &r);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT *>(&r), 2);
            EXPECT_EQ(r.left, icon_before.left + 100);
        }
        DestroyWindow(page);
    }
    DestroyWindow(host);
}

} // namespace
