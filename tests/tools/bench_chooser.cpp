// Measures the package chooser's list over a large index: the All (Full) view shown, a search
// typed and the Category view expanded, each timed until the list has painted, against the floor
// of a bare list view of the same control (class, styles and columns) filled with the same number
// of callback items and painted the same way. Ours and the floor take turns in every round; each
// round's ratios and their medians are printed.
//
//   bench_chooser [--rounds N] [--search TEXT] INDEX
#include "catalogue/ini_db_builder.h"
#include "catalogue/ini_parser.h"
#include "catalogue/package_db.h"
#include "core/state.h"
#include "core/win.h"
#include "resource.h"
#include "streams/io_stream.h"
#include "tests/support/silent_feedback.h"
#include "wizard/chooser_list.h"
#include "wizard/chooser_view.h"
#include "wizard/window.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Null until main has constructed the control, and null again before the host is destroyed. The
// dialog procedure has no other way to reach the control, so notifications outside that span are
// left to the dialog's default handling.
ChooserListControl *our_list = nullptr;

INT_PTR CALLBACK our_dialog_proc(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
    if (message != WM_NOTIFY || !our_list)
        return FALSE;
    LRESULT result = 0;
    if (!our_list->handle_notify(reinterpret_cast<NMHDR *>(lparam), result))
        return FALSE;
    // A dialog procedure's return value only says whether the message was handled. The answer to
    // the notification itself has to travel in DWLP_MSGRESULT, or the list would not see it.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

// The floor's answers: one fixed text per cell, copied into the list's own buffer.
INT_PTR CALLBACK floor_dialog_proc(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
    if (message != WM_NOTIFY)
        return FALSE;
    auto *header = reinterpret_cast<NMHDR *>(lparam);
    if (header->code == LVN_GETDISPINFOW) {
        auto *info = reinterpret_cast<NMLVDISPINFOW *>(header);
        // The list asks for several things through one notification, so the text is written only
        // when it was requested and a buffer came with it. The subitem is not looked at, which
        // gives every column of the floor the same text.
        if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0)
            lstrcpynW(info->item.pszText, L"package-name-1.0-1", info->item.cchTextMax);
        return TRUE;
    }
    // TRUE tells the list not to send a separate LVN_DELETEITEM for each row, so emptying it in
    // fill_floor does not cost one notification per item.
    if (header->code == LVN_DELETEALLITEMS) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    return FALSE;
}

// Handles the messages already waiting and returns as soon as the queue is empty; it does not wait
// for new ones.
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Times one step on a list together with its painting. The queue is drained before the clock
// starts, so that work left by an earlier step is not charged to this one, and again after it
// stops, so that what this step posted does not leak into the next.
template <class Step> double milliseconds(HWND list, Step &&step) {
    pump();
    auto start = Clock::now();
    step();
    // Sends WM_PAINT straight to the list if part of it is invalid, and returns once it is
    // handled. Without this the painting would wait for the message loop and fall outside the
    // measured time.
    UpdateWindow(list);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    pump();
    return ms;
}

// What ChooserListControl::show_rows does to the list, without any row behind the items.
void fill_floor(HWND list, int count) {
    // Redrawing stays off during the inserts, so the list does not repaint for each row.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    // Only reserves room for the rows; the loop below adds them.
    ListView_SetItemCount(list, count);
    LVITEMW item{};
    for (int i = 0; i < count; ++i) {
        item.mask = LVIF_TEXT;
        item.iItem = i;
        // The list stores no text for the row and asks floor_dialog_proc for it through
        // LVN_GETDISPINFOW when it needs it.
        item.pszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    // This only marks the window invalid. The painting happens in the UpdateWindow call of
    // milliseconds, so it is timed with the filling.
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// Returns false when the file cannot be opened, when the parser reports a nonzero result and when
// any parse error was added.
bool load_index(const char *path) {
    std::unique_ptr<io_stream> in(io_stream::open(std::string("file://") + path, "rb", 0));
    if (!in)
        return false;
    SilentFeedback feedback;
    int result;
    {
        // The builder's scope ends before the outcome is judged, so an error added to the feedback
        // as late as its destruction still counts.
        IniDBBuilderPackage builder(feedback);
        ini_lex_init(in.get(), &builder, &feedback);
        result = ini_parse();
        ini_lex_init(nullptr, nullptr, nullptr);
    }
    return result == 0 && !feedback.parse_failed();
}

// Takes a copy because it sorts. An even count averages the middle two: 1.2, 1.8, 1.4 and 1.6 give
// (1.4 + 1.6) / 2 = 1.5. No values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Sets the flag on a node and everything below it. The view's rows do not follow until it is
// rebuilt, and a null node is ignored.
void set_expanded(CategoryNode *node, bool expanded) {
    if (!node)
        return;
    node->collapsed = !expanded;
    for (auto &child : node->children)
        set_expanded(child.get(), expanded);
}

// A dialog of the chooser's template filling the host, its list filling the dialog.
HWND make_page(HWND host, DLGPROC proc) {
    HWND page = CreateDialogParamW(module_instance, MAKEINTRESOURCEW(IDD_CHOOSE), host, proc, 0);
    RECT r;
    GetClientRect(host, &r);
    SetWindowLongPtrW(page, GWL_STYLE, (GetWindowLongPtrW(page, GWL_STYLE) & ~(WS_CAPTION | WS_DISABLED)));
    MoveWindow(page, 0, 0, r.right, r.bottom, TRUE);
    // Leaves a margin of 8 pixels on each side: a client width of 1000 gives a list 984 wide. Both
    // pages go through here, so both lists have the same area to paint.
    MoveWindow(GetDlgItem(page, IDC_CHOOSE_LIST), 8, 8, r.right - 16, r.bottom - 16, TRUE);
    return page;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 5;
    std::string search = "lib";
    const char *index = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--search" && i + 1 < argc)
            search = argv[++i];
        else
            index = argv[i];
    }
    if (!index) {
        std::fprintf(stderr, "usage: bench_chooser [--rounds N] [--search TEXT] INDEX\n");
        return 2;
    }
    module_instance = GetModuleHandleW(nullptr);
    install_source = IDC_SOURCE_NETINST;
    // Names a path that is not meant to exist, so that the packages measured come from the index
    // alone.
    PackageDatabase::set_installed_db_url("file://Z:/nonexistent/installed.db");
    PackageDatabase db;
    auto load_start = Clock::now();
    if (!load_index(index)) {
        std::fprintf(stderr, "cannot load %s\n", index);
        return 1;
    }
    SilentFeedback feedback;
    db.prepare(feedback);
    db.keep_all();
    std::printf("index: %zu packages, %zu categories, loaded and prepared in %.0f ms\n", db.packages.size(),
                db.categories.size(),
                std::chrono::duration<double, std::milli>(Clock::now() - load_start).count());

    // The list view class must be registered before make_page, since a dialog cannot be created
    // from a template with a control of an unknown class.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    HWND host = CreateWindowExW(0, L"STATIC", L"bench_chooser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024,
                                768, nullptr, nullptr, module_instance, nullptr);
    HWND ours_page = make_page(host, our_dialog_proc);
    HWND floor_page = make_page(host, floor_dialog_proc);
    HWND floor = GetDlgItem(floor_page, IDC_CHOOSE_LIST);

    ChooserListControl list;
    // Set before attach, so that notifications the list sends while it is being set up already
    // reach the control.
    our_list = &list;
    list.attach(ours_page, IDC_CHOOSE_LIST, chooser_columns);
    HWND ours = list.list_window();
    ChooserView view;
    view.attach(VIEW_CATEGORY, &list, nullptr);
    view.set_trust(STABILITY_CURR);
    // What the page does on activation, for the record (not compared).
    auto activation_start = Clock::now();
    view.build_category_tree();
    view.measure_columns();
    std::printf("page activation (category tree and column widths): %.0f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - activation_start).count());

    // The floor: the same styles and columns, at the widths ours measured.
    ListView_SetExtendedListViewStyle(floor, ListView_GetExtendedListViewStyle(ours));
    for (int i = 0; i < 7; ++i) {
        wchar_t caption[64] = L"";
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
        column.pszText = caption;
        column.cchTextMax = 64;
        // Fills in the caption, format and width of our column; the same structure is then
        // inserted into the floor, so neither has to be repeated here.
        SendMessageW(ours, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = i;
        SendMessageW(floor, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }

    const char *names[3] = {"all view", "search", "category"};
    std::vector<double> ratios[3], ours_ms[3], floor_ms[3];
    // Row counts of the current round, taken from our view after each step and used to fill the
    // floor with equally many rows.
    int counts[3] = {0, 0, 0};
    for (int round = 1; round <= rounds; ++round) {
        // Only the page being measured is shown. A hidden window is not painted, and both pages
        // cover the same area of the host.
        ShowWindow(floor_page, SW_HIDE);
        ShowWindow(ours_page, SW_SHOW);
        double t[3];
        t[0] = milliseconds(ours, [&] {
            view.search_text.clear();
            view.switch_view(VIEW_FULL);
        });
        counts[0] = static_cast<int>(view.rows().size());
        // The search box's timer fires once after the typing: one rebuild with the text.
        t[1] = milliseconds(ours, [&] {
            view.search_text = search;
            view.rebuild();
        });
        counts[1] = static_cast<int>(view.rows().size());
        // Untimed preparation for the third step: back to the category view, without the search
        // text.
        view.search_text.clear();
        view.switch_view(VIEW_CATEGORY);
        // Every category open below "All", which a click on "All" then expands.
        set_expanded(view.tree(), true);
        view.tree()->collapsed = true;
        view.rebuild();
        // The root is collapsed, so row 0 is "All", and this stands for the click on it. Only this
        // expansion is timed, as the rebuild above has already run.
        t[2] = milliseconds(ours, [&] { view.rows()[0]->apply_choice(COLUMN_PACKAGE, 0); });
        counts[2] = static_cast<int>(view.rows().size());
        // Closes the whole tree again, so the open categories do not carry over into the next
        // round.
        set_expanded(view.tree(), false);

        ShowWindow(ours_page, SW_HIDE);
        ShowWindow(floor_page, SW_SHOW);
        double f[3];
        for (int step = 0; step < 3; ++step)
            f[step] = milliseconds(floor, [&] { fill_floor(floor, counts[step]); });
        std::printf("round %d:", round);
        for (int step = 0; step < 3; ++step) {
            ours_ms[step].push_back(t[step]);
            floor_ms[step].push_back(f[step]);
            // Ours over floor within the same round: 30 ms against 20 ms gives 1.5. A floor time
            // of 0 is recorded as ratio 0 instead of dividing by it.
            ratios[step].push_back(f[step] > 0 ? t[step] / f[step] : 0);
            std::printf("  %s %d rows: ours %.0f ms, floor %.0f ms, ratio %.2f;", names[step], counts[step],
                        t[step], f[step], ratios[step].back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    bool met = true;
    for (int step = 0; step < 3; ++step) {
        // The goal is judged on the median of the per-round ratios, not on the ratio of the two
        // median times. Ratios of 1.4, 1.5 and 1.9 give 1.5, which still meets it. One step above
        // the limit makes the whole goal unmet.
        const double m = median(ratios[step]);
        met = met && m <= 1.5;
        std::printf("%s (%d rows): median ours %.0f ms, median floor %.0f ms, ratios", names[step],
                    counts[step], median(ours_ms[step]), median(floor_ms[step]));
        for (double r : ratios[step])
            std::printf(" %.2f", r);
        std::printf("; median ratio %.2f\n", m);
    }
    // The outcome is only printed; the exit code stays 0 either way.
    std::printf("goal, ours at most 1.5 times the floor in every step: %s\n", met ? "met" : "NOT MET");
    // Cleared first, so notifications sent while the windows are torn down no longer go to the
    // control.
    our_list = nullptr;
    DestroyWindow(host);
    return 0;
}
