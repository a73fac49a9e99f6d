/*
 * Drives the tree and list controls with simulated mouse and key input and checks the
 * notifications they send, the state they end in and the pixels they draw. The fixture gives each
 * test a parent window that records or answers notifications. Subclasses such as OwnTree see the
 * same notifications first, reflected to the control itself, and a non-zero answer there keeps the
 * parent from being asked or the default from happening. Click positions are worked out from item
 * rectangles read from the control, so an item has to be inserted and laid out before it can be
 * aimed at.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "ui/Dc.h"
#include "ui/controls/ListCtrlWnd.h"
#include "ui/controls/ListViewWidget.h"
#include "ui/controls/TreeCtrlWnd.h"
#include "ui/controls/TreeViewWidget.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

namespace {

constexpr std::uint32_t kChild = WS_CHILD | WS_VISIBLE;
// With TVS_LINESATROOT root items get a button column of their own, which is why tests click a
// root's button at half an indent from the left edge.
constexpr std::uint32_t kTreeStyle = kChild | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT;

// Halves round down, so for a rectangle that is not empty the point stays inside it.
Point centre(const Rect& r) { return Point{r.left + r.width() / 2, r.top + r.height() / 2}; }

// Two 16 x 16 images: 0 red, 1 blue.
ImageList twoImages()
{
    QImage strip(32, 16, QImage::Format_RGB32);
    QPainter p(&strip);
    p.fillRect(0, 0, 16, 16, QColor(255, 0, 0));
    p.fillRect(16, 0, 16, 16, QColor(0, 0, 255));
    // Ends the painting before the picture is handed to the list.
    p.end();
    ImageList list;
    list.create(16, 16, ILC_COLOR16 | ILC_MASK, 2, 1);
    list.add(strip);
    return list;
}

// A tree class as the programs write them: it answers its own reflected
// notifications and sees the mouse before the control does.
class OwnTree : public TreeCtrlWnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        // The control's own notification comes back to it here before its parent hears of it, so
        // the answer given here counts first.
        if (m == WM_REFLECT_BASE + WM_NOTIFY) {
            const auto* hdr = reinterpret_cast<const NotifyHeader*>(l);
            codes.push_back(hdr->code);
            if (hdr->code == NM_DBLCLK) {
                // Read while the question is being asked. If the default had already expanded the
                // item, this would be true.
                expandedWhenAsked = getItemState(getRootItem(), TVIS_EXPANDED) != 0;
                return dblClkAnswer;
            }
            // Keeps the cause of each selection change, which tells a mouse click from other ways
            // of selecting.
            if (hdr->code == TVN_SELCHANGED) selectionActions.push_back(reinterpret_cast<const NmTreeView*>(l)->action);
            if (hdr->code == TVN_ITEMEXPANDING) {
                const auto* nm = reinterpret_cast<const NmTreeView*>(l);
                // Pairs the announced action with the state at that moment, to prove the question
                // comes before the change.
                expanding.push_back({nm->action, getItemState(nm->itemNew, TVIS_EXPANDED) != 0});
                return expandingAnswer;
            }
            if (hdr->code == TVN_BEGINDRAG) {
                const auto* nm = reinterpret_cast<const NmTreeView*>(l);
                dragged = nm->itemNew;
                dragPoint = nm->ptDrag;
                // From here on, moves and the release come to this window even when the pointer
                // leaves it.
                setCapture();  // as a drag inside the tree does
            }
            // Other notifications are answered 0, which lets the default go ahead. They do not
            // reach the base class.
            return 0;
        }
        // Logged before the base class runs and before a press may be dropped, so the log also
        // holds input the control never gets.
        if (m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP) mouse.emplace_back(m, pointFromLParam(l));
        // Gives back the capture taken at the start of the drag; left in place, it would draw
        // later mouse input to this tree.
        if (m == WM_LBUTTONUP && getCapture() == handle()) releaseCapture();
        if (m == WM_LBUTTONDOWN && keepPresses) return 0;  // the control never sees the press
        return TreeCtrlWnd::windowProc(m, w, l);
    }
    std::vector<int> codes;
    std::vector<unsigned> selectionActions;
    std::vector<std::pair<MsgId, Point>> mouse;
    LResult dblClkAnswer = 0;
    // Starts as true so that the false expected later shows the question was really asked.
    bool expandedWhenAsked = true;
    struct Expanding {
        unsigned action;
        bool expandedWhenAsked;
    };
    std::vector<Expanding> expanding;
    LResult expandingAnswer = 0;
    bool keepPresses = false;
    TreeItem dragged = 0;
    Point dragPoint;
};

// Supplies the parent window. A test sets parentDblClkAnswer or customDraw to choose the parent's
// answers, and reads itemChanged for what a list reported. Controls are locals of the tests, so
// they are gone before TearDown() destroys the parent.
class ItemViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.create("ViewParent", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 420, 320}, WindowHandle::None));
        // Returning true makes r the answer to the message. Returning false leaves it unanswered
        // here, as for item changes, which are just recorded.
        parent.handler = [this](MsgId m, WParam, LParam l, LResult& r) {
            if (m != WM_NOTIFY) return false;
            const auto* hdr = reinterpret_cast<const NotifyHeader*>(l);
            if (hdr->code == NM_DBLCLK) {
                r = parentDblClkAnswer;
                return true;
            }
            if (hdr->code == NM_CUSTOMDRAW && customDraw) {
                r = customDraw(*reinterpret_cast<NmLvCustomDraw*>(l));
                return true;
            }
            // Stored as a copy, because the structure behind lParam belongs to the sender of the
            // message.
            if (hdr->code == LVN_ITEMCHANGED) itemChanged.push_back(*reinterpret_cast<const NmListView*>(l));
            return false;
        };
    }
    void TearDown() override { parent.destroyWindow(); }
    MessageLog parent;
    LResult parentDblClkAnswer = 0;
    std::function<LResult(NmLvCustomDraw&)> customDraw;
    std::vector<NmListView> itemChanged;
};

// The answers form a chain: the tree is asked first, its 0 passes the question to the parent, and
// the parent's 0 lets the item expand. Each case builds a new tree, so the root starts closed.
TEST_F(ItemViewTest, DoubleClickAsksFirstAndANonZeroAnswerKeepsTheItem)
{
    const struct {
        const char* what;
        LResult treeAnswer;    // the tree's own (reflected) answer
        LResult parentAnswer;  // the parent's, asked when the tree answers 0
        bool expanded;
    } cases[] = {
        {"the tree answers 1", 1, 0, false},
        {"both answer 0: the default expands", 0, 0, true},
        {"the parent answers 1", 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnTree tree;
        ASSERT_TRUE(tree.create(kTreeStyle, Rect{10, 10, 210, 210}, parent.handle(), 20002));
        const TreeItem root = tree.insertItem("RTSP Server");
        // The root needs a child, or there would be nothing for a double click to expand.
        tree.insertItem("relay 1", root);
        tree.dblClkAnswer = c.treeAnswer;
        parentDblClkAnswer = c.parentAnswer;
        Rect label;
        ASSERT_TRUE(tree.getItemRect(root, label, true));
        Input::dblClick(tree.handle(), centre(label));
        EXPECT_EQ(std::count(tree.codes.begin(), tree.codes.end(), NM_DBLCLK), 1);
        EXPECT_FALSE(tree.expandedWhenAsked);  // asked before anything expanded
        EXPECT_EQ(tree.getItemState(root, TVIS_EXPANDED) != 0, c.expanded);
    }
}

// Eight ways to open or close an item, each tried with an allowing and a refusing owner. Whatever
// the way, the owner must be asked once, with the right action, before the state changes.
TEST_F(ItemViewTest, TheOwnerIsAskedBeforeAnItemOpensOrClosesAndCanRefuse)
{
    // Taken from a throwaway widget because the table is filled before a tree exists; the trees
    // below keep the same default indentation.
    const int indent = TreeViewWidget().indentation();
    const struct {
        const char* what;
        bool startExpanded;
        std::function<void(OwnTree&, const Rect& label)> act;
    } ways[] = {
        {"button click", false, [&](OwnTree& t, const Rect& l) { Input::click(t.handle(), Point{indent / 2, centre(l).y}); }},
        {"button click closing", true, [&](OwnTree& t, const Rect& l) { Input::click(t.handle(), Point{indent / 2, centre(l).y}); }},
        {"double click", false, [](OwnTree& t, const Rect& l) { Input::dblClick(t.handle(), centre(l)); }},
        {"Right", false, [](OwnTree& t, const Rect&) { Input::key(t.handle(), Qt::Key_Right); }},
        {"Left", true, [](OwnTree& t, const Rect&) { Input::key(t.handle(), Qt::Key_Left); }},
        {"+", false, [](OwnTree& t, const Rect&) { Input::key(t.handle(), Qt::Key_Plus); }},
        {"-", true, [](OwnTree& t, const Rect&) { Input::key(t.handle(), Qt::Key_Minus); }},
        {"*", false, [](OwnTree& t, const Rect&) { Input::key(t.handle(), Qt::Key_Asterisk); }},
    };
    for (const auto& way : ways) {
        for (const LResult answer : {LResult{0}, LResult{1}}) {
            SCOPED_TRACE(std::string(way.what) + (answer ? ", refused" : ", allowed"));
            OwnTree tree;
            ASSERT_TRUE(tree.create(kTreeStyle, Rect{10, 10, 210, 210}, parent.handle(), 20004));
            const TreeItem root = tree.insertItem("Recorder");
            tree.insertItem("channel 1", root);
            // Sets the starting state. A call from the program sends no TVN_ITEMEXPANDING, so the
            // single entry checked below comes from the user's action.
            tree.expand(root, way.startExpanded ? TVE_EXPAND : TVE_COLLAPSE);
            // The keys act on the current item of the focused tree, so both selection and focus
            // are needed before way.act().
            tree.selectItem(root);
            tree.setFocus();
            tree.expandingAnswer = answer;
            Rect label;
            ASSERT_TRUE(tree.getItemRect(root, label, true));
            way.act(tree, label);
            ASSERT_EQ(tree.expanding.size(), 1u);
            EXPECT_EQ(tree.expanding[0].action, way.startExpanded ? TVE_COLLAPSE : TVE_EXPAND);
            EXPECT_EQ(tree.expanding[0].expandedWhenAsked, way.startExpanded);  // asked before the change
            // A refusal leaves the starting state and an allowed action flips it: starting
            // expanded and answering 1 gives expanded, answering 0 gives collapsed.
            EXPECT_EQ(tree.getItemState(root, TVIS_EXPANDED) != 0, answer ? way.startExpanded : !way.startExpanded);
        }
    }
}

// Selection waits for the release, because at the press the tree cannot know yet whether a drag
// will follow.
TEST_F(ItemViewTest, AClickSelectsOnReleaseAndADragLeavesTheSelection)
{
    OwnTree tree;
    ASSERT_TRUE(tree.create(kTreeStyle, Rect{10, 10, 210, 210}, parent.handle(), 20005));
    const TreeItem first = tree.insertItem("camera 1");
    const TreeItem second = tree.insertItem("camera 2");
    tree.selectItem(first);
    Rect label;
    ASSERT_TRUE(tree.getItemRect(second, label, true));
    const Point at = centre(label);

    // A drag from an item that is not selected leaves the selection alone.
    Input::press(tree.handle(), at);
    // 30 and 20 pixels are far enough to count as a drag and not as a shaky click.
    Input::move(tree.handle(), Point{at.x + 30, at.y + 20});
    Input::release(tree.handle(), Point{at.x + 30, at.y + 20});
    EXPECT_EQ(tree.dragged, second);
    EXPECT_EQ(tree.getSelectedItem(), first);
    // Empty in spite of the selectItem() call above, so selecting from the program reports no
    // change here either.
    EXPECT_TRUE(tree.selectionActions.empty());

    // A click selects when the button comes up, then reports the click.
    tree.codes.clear();
    Input::press(tree.handle(), at);
    // The press alone must not have moved the selection.
    EXPECT_EQ(tree.getSelectedItem(), first);
    Input::release(tree.handle(), at);
    EXPECT_EQ(tree.getSelectedItem(), second);
    EXPECT_EQ(tree.selectionActions, (std::vector<unsigned>{TVC_BYMOUSE}));
    // Custom-draw notifications come with each repaint at no fixed point, so they are dropped
    // before the order of the others is compared.
    std::erase(tree.codes, NM_CUSTOMDRAW);
    EXPECT_EQ(tree.codes, (std::vector<int>{TVN_SELCHANGED, NM_CLICK}));

    // Right of the label is no item: the click selects nothing.
    Input::click(tree.handle(), Point{label.right + 20, centre(label).y});
    EXPECT_EQ(tree.getSelectedItem(), second);
}

// Looks for the dotted lines by counting grey pixels in one-pixel-wide strips where the lines
// should run, and expects none when the style is off.
TEST_F(ItemViewTest, TreeLinesJoinItemsToTheirParentsAndSiblings)
{
    for (const bool lines : {true, false}) {
        SCOPED_TRACE(lines);
        TreeCtrlWnd tree;
        // TVS_HASBUTTONS is left out, as a button would cover part of the columns that are
        // counted.
        ASSERT_TRUE(tree.create(kChild | TVS_LINESATROOT | (lines ? TVS_HASLINES : 0u), Rect{0, 0, 200, 150},
                                parent.handle(), 1));
        const TreeItem root = tree.insertItem("Recorder");
        const TreeItem a = tree.insertItem("channel 1", root);
        tree.insertItem("channel 2", root);
        // A second root item: without it the root column would have nothing to lead to and no line
        // beside the child rows.
        tree.insertItem("Camera");
        tree.expand(root, TVE_EXPAND);
        Rect rootLabel, aLabel;
        ASSERT_TRUE(tree.getItemRect(root, rootLabel, true));
        ASSERT_TRUE(tree.getItemRect(a, aLabel, true));
        const int indent = tree.treeWidget()->indentation();
        const Pixels shot = Pixels::ofClient(tree.handle());
        const ColorRef grey = sysColor(COLOR_GRAYTEXT);
        // Across from the child's column to its label, down its column, and
        // down the root column past the child rows to the next root item.
        const Rect across{indent + indent / 2 + 1, centre(aLabel).y, aLabel.left - 2, centre(aLabel).y + 1};
        const Rect down{indent + indent / 2, aLabel.top, indent + indent / 2 + 1, aLabel.bottom};
        const Rect rootColumn{indent / 2, rootLabel.bottom, indent / 2 + 1, aLabel.bottom};
        for (const Rect& r : {across, down, rootColumn}) {
            const int dots = shot.count(r, grey);
            // A strip is one pixel thick, so width + height - 1 is its length. Half of that is
            // dotted and one dot may be missing: a strip 17 long needs at least 17 / 2 - 1 = 7.
            if (lines) EXPECT_GE(dots, (r.width() + r.height() - 1) / 2 - 1);  // every other pixel
            else EXPECT_EQ(dots, 0);
        }
    }
}

TEST_F(ItemViewTest, TreeHitTestNamesThePartsOfAnItem)
{
    TreeCtrlWnd tree;
    ASSERT_TRUE(tree.create(kTreeStyle | TVS_CHECKBOXES, Rect{10, 10, 210, 160}, parent.handle(), 1));
    tree.setImageList(twoImages(), TVSIL_NORMAL);
    // Indexes 3 and 2 lie beyond the two images of the list. The image area is still kept free and
    // still answers hit tests.
    const TreeItem root = tree.insertItem("IP Camera", 3, 3);
    const TreeItem cam = tree.insertItem("Gate", 2, 2, root);
    // Stands in the same column as the root's button but has no children, so a hit there must say
    // indent and not button.
    const TreeItem leaf = tree.insertItem("Loose");  // a top-level item without children
    tree.expand(root, TVE_EXPAND);
    Rect rootLabel, camLabel, leafRow;
    ASSERT_TRUE(tree.getItemRect(root, rootLabel, true));
    ASSERT_TRUE(tree.getItemRect(cam, camLabel, true));
    ASSERT_TRUE(tree.getItemRect(leaf, leafRow, false));
    const int indent = tree.treeWidget()->indentation();
    const int y = centre(rootLabel).y;
    const Rect client = tree.getClientRect();

    // Going left from a label there are 2 free pixels, the 16-pixel image and then the 16-pixel
    // state image. So label.left - 4 is in the image and label.left - 20 in the state image.
    // Points outside the client area name no item, and a corner combines the flags of both sides.
    const struct {
        const char* what;
        Point p;
        TreeItem item;
        unsigned flags;
    } cases[] = {
        {"label", {rootLabel.left + 2, y}, root, TVHT_ONITEMLABEL},
        {"last label pixel", {rootLabel.right - 1, y}, root, TVHT_ONITEMLABEL},
        {"right of the label", {rootLabel.right + 3, y}, root, TVHT_ONITEMRIGHT},
        {"image", {rootLabel.left - 4, y}, root, TVHT_ONITEMICON},
        {"state image", {rootLabel.left - 4 - 16, y}, root, TVHT_ONITEMSTATEICON},
        {"button of an item with children", {indent / 2, y}, root, TVHT_ONITEMBUTTON},
        {"indent of a leaf", {indent / 2, centre(leafRow).y}, leaf, TVHT_ONITEMINDENT},
        {"child's own step", {indent + indent / 2, centre(camLabel).y}, cam, TVHT_ONITEMINDENT},
        {"child's parent step", {indent / 2, centre(camLabel).y}, cam, TVHT_ONITEMINDENT},
        {"child label", {camLabel.left + 1, centre(camLabel).y}, cam, TVHT_ONITEMLABEL},
        {"below the items", {20, leafRow.bottom + 5}, 0, TVHT_NOWHERE},
        {"above", {20, -3}, 0, TVHT_ABOVE},
        {"below", {20, client.bottom + 2}, 0, TVHT_BELOW},
        {"left", {-2, y}, 0, TVHT_TOLEFT},
        {"right", {client.right + 1, y}, 0, TVHT_TORIGHT},
        {"right and below", {client.right + 1, client.bottom + 1}, 0, TVHT_TORIGHT | TVHT_BELOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned flags = 0;
        // The flags are compared whole, so a stray extra bit fails a case as much as a missing
        // one.
        EXPECT_EQ(tree.hitTest(c.p, &flags), c.item);
        EXPECT_EQ(flags, c.flags);
    }
    // The same through a plain wrapper on the window's handle.
    unsigned flags = 0;
    EXPECT_EQ(TreeCtrl(tree.handle()).hitTest(Point{rootLabel.left + 2, y}, &flags), root);
}

// An item's label is as wide as its text drawn in the tree's font, so the
// text shows whole while the tree has room: fractions of a pixel in the
// font's advances count, and a bold font is measured bold.
TEST_F(ItemViewTest, TreeLabelsHoldTheirWholeTextInTheTreesFont)
{
    TreeCtrlWnd tree;
    ASSERT_TRUE(tree.create(kTreeStyle, Rect{10, 10, 410, 310}, parent.handle(), 1));
    tree.setImageList(twoImages(), TVSIL_NORMAL);
    const TreeItem root = tree.insertItem("IP Camera", 0, 0);
    std::vector<TreeItem> items{root};
    for (const char* name : {"Camera 1", "Camera 12", "Gate", "Entrance (north)", "WWW iii lll", "RTSP Server"})
        items.push_back(tree.insertItem(name, 1, 1, root));
    tree.expand(root, TVE_EXPAND);
    for (const bool bold : {false, true}) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(9);
        font.setHintingPreference(QFont::PreferNoHinting);  // fractional advances
        font.setBold(bold);
        // Changing the font must measure the labels anew, which is why each rectangle is read
        // again after this call.
        tree.treeWidget()->setFont(font);
        for (const TreeItem item : items) {
            Rect label;
            ASSERT_TRUE(tree.getItemRect(item, label, true));
            const QString text = tree.getItemText(item);
            // What the tree draws: the text elided to the label less its margins.
            EXPECT_EQ(QFontMetrics(font).elidedText(text, Qt::ElideRight, label.width() - 4), text)
                << (bold ? "bold " : "") << text.toStdString() << " in " << label.width();
        }
    }
}

// A tree never shortens its items: one of a dialog grows into the room
// beside it for its longest item; one without room, or not a dialog's
// control, scrolls sideways to show it whole.
TEST_F(ItemViewTest, TreeItemsShowWholeIntoTheRoomBesideOrScrolled)
{
    struct Case {
        const char* what;
        int room;  // free pixels right of the tree, in its parent
        bool dialogControl;
        bool grows, scrolls;
    };
    const Case cases[] = {
        {"room enough", 400, true, true, false},
        {"no room", 0, true, false, true},
        {"not a dialog's control", 400, false, false, true},
    };
    const QString longest = QStringLiteral("Modify device group attribute and more");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget page;  // a dialog's page, the tree a control of its template
        // The tree ends at 10 + 110 = 120 and keeps a gap of 8 to the page's edge, so 128 leaves
        // no room at all and the rest is what the tree may grow into.
        page.resize(128 + c.room, 200);
        auto* tree = new TreeViewWidget(&page);
        tree->setGeometry(10, 10, 110, 140);
        // This property is what marks the tree as a control of a dialog; the third case leaves it
        // out and must not grow.
        if (c.dialogControl) tree->setProperty("ctrlId", 1319);
        page.show();
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Login")}));
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList{longest}));
        const int need = ItemViewWidget::textWidth(tree->font(), longest);
        // The column is fitted to its items some time after they are added, so the checks wait
        // until it is wider than the text.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return tree->header()->sectionSize(0) > need; }, 60000));
        EXPECT_EQ(tree->width() > 110, c.grows) << tree->width();
        // QRect::right() is the last pixel inside, hence the + 1. With room 400 the page is 528
        // wide and the tree may reach 520.
        EXPECT_LE(tree->geometry().right() + 1, page.width() - 8) << "the gap to the edge";
        EXPECT_EQ(tree->horizontalScrollBar()->maximum() > 0, c.scrolls);
        const ItemViewWidget::Parts parts = tree->partsOf(tree->topLevelItem(1), 0);
        // The label holds the text and a margin of 2 pixels on either side.
        EXPECT_GE(parts.label.width() - 4, need);
    }
}

TEST_F(ItemViewTest, ListHitTestKnowsTheHeaderColumnsAndFullRowSelection)
{
    ListCtrlWnd list;
    ASSERT_TRUE(list.create(kChild | LVS_REPORT, Rect{10, 10, 310, 210}, parent.handle(), 20007));
    // Column 0 covers x 0 to 99 and column 1 x 100 to 179. The table's x values follow from that:
    // 60 is in the first, 140 in the second and 250 right of both.
    list.insertColumn(0, "Type", LVCFMT_LEFT, 100);
    list.insertColumn(1, "Name", LVCFMT_LEFT, 80);
    list.setImageList(twoImages(), LVSIL_SMALL);
    for (const char* name : {"a", "b"}) list.insertItem(list.getItemCount(), name);
    Rect row1;
    ASSERT_TRUE(list.getItemRect(1, row1, LVIR_BOUNDS));
    Rect icon1;
    ASSERT_TRUE(list.getItemRect(1, icon1, LVIR_ICON));
    // Positions given to the list count from the top of the header, so a row's y already includes
    // this height.
    const int header = list.listWidget()->header()->height();
    ASSERT_GT(header, 0);
    EXPECT_GE(row1.top, header);  // rows start below the header
    const int y = centre(row1).y;

    // Row and column are judged apart. Below the rows there is no row, yet x 60 still names column
    // 0, while on the header neither is named. Without full-row selection a hit in column 1 keeps
    // its column but loses its row.
    const struct {
        const char* what;
        std::uint32_t exStyle;
        Point p;
        int row;
        unsigned flags;
        int column;
    } cases[] = {
        {"label of column 0", LVS_EX_FULLROWSELECT, {60, y}, 1, LVHT_ONITEMLABEL, 0},
        {"small image", LVS_EX_FULLROWSELECT, {icon1.left + 2, y}, 1, LVHT_ONITEMICON, 0},
        {"column 1, full row", LVS_EX_FULLROWSELECT, {140, y}, 1, LVHT_ONITEMLABEL, 1},
        {"column 1, no full row", 0, {140, y}, -1, LVHT_NOWHERE, 1},
        {"right of the columns", LVS_EX_FULLROWSELECT, {250, y}, -1, LVHT_NOWHERE, -1},
        {"on the header", LVS_EX_FULLROWSELECT, {60, header / 2}, -1, LVHT_ABOVE, -1},
        {"below the rows", LVS_EX_FULLROWSELECT, {60, row1.bottom + 4}, -1, LVHT_NOWHERE, 0},
        {"check box", LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES, {3, y}, 1, LVHT_ONITEMSTATEICON, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the styles of the case before, so check boxes are present in the last case
        // alone.
        list.setExtendedStyle(c.exStyle);
        unsigned flags = 0;
        // A value no case expects, so a hitTest() that leaves the column unset is noticed.
        int column = -2;
        EXPECT_EQ(list.hitTest(c.p, &flags, &column), c.row);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(column, c.column);
    }
}

// Compares instead of subtracting, because a difference of two large values could overflow and
// change its sign.
int byData(LParam a, LParam b, LParam) { return a < b ? -1 : a > b ? 1
                                                                   : 0; }
int byDataDown(LParam a, LParam b, LParam) { return byData(b, a, 0); }
// The device tree's sort by name: by the first letter only, and never "equal".
int byFirstLetter(LParam a, LParam b, LParam) { return b < a ? 1 : -1; }

// Sorting moves the direct children of one item and nothing else: their own children, the
// expansion and the selection must survive the move.
TEST_F(ItemViewTest, SortChildrenByCallbackKeepsGrandchildrenAndExpansion)
{
    TreeCtrlWnd tree;
    ASSERT_TRUE(tree.create(kTreeStyle, Rect{10, 10, 210, 260}, parent.handle(), 1));
    // The last comparison contradicts itself: for two names with the same letter it returns -1
    // whichever comes first. The sort has to come through that with each item still present.
    const struct {
        const char* what;
        int (*cmp)(LParam, LParam, LParam);
        std::vector<const char*> names;  // each named by its data: the letter's code
        std::vector<const char*> sorted;
    } cases[] = {
        {"ascending", &byData, {"C", "A", "B"}, {"A", "B", "C"}},
        {"descending", &byDataDown, {"A", "C", "B"}, {"C", "B", "A"}},
        {"never equal", &byFirstLetter, {"B", "A", "A2", "A3", "B2", "A4"}, {"A", "A2", "A3", "A4", "B", "B2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tree.deleteAllItems();
        const TreeItem root = tree.insertItem("root");
        std::vector<TreeItem> kids;
        for (const char* n : c.names) {
            const TreeItem k = tree.insertItem(n, root);
            // The comparisons see this number and not the text. "A" and "A2" both get 65, the code
            // of their first letter.
            tree.setItemData(k, static_cast<std::uintptr_t>(n[0]));
            kids.push_back(k);
        }
        // The first child gets two children of its own, expanded, in reverse data order.
        const TreeItem g1 = tree.insertItem("g1", kids[0]);
        // g1 has data 2 and stands before g0 with data 1, so a sort that also went into the
        // grandchildren would swap them.
        const TreeItem g0 = tree.insertItem("g0", kids[0]);
        tree.setItemData(g1, 2);
        tree.setItemData(g0, 1);
        tree.expand(root, TVE_EXPAND);
        tree.expand(kids[0], TVE_EXPAND);
        // The selection is held by item and not by position, so it has to follow kids[1] to its
        // new place.
        tree.selectItem(kids[1]);

        ASSERT_TRUE(tree.sortChildrenCB(root, c.cmp, 0));
        std::vector<QString> now;
        // Walks the children in their new order by following the sibling links.
        for (TreeItem i = tree.getChildItem(root); i != 0; i = tree.getNextSiblingItem(i)) now.push_back(tree.getItemText(i));
        std::vector<QString> expected(c.sorted.begin(), c.sorted.end());
        if (c.cmp == &byFirstLetter) {
            // Only the first letters are ordered.
            for (auto& s : now) s = s.left(1);
            for (auto& s : expected) s = s.left(1);
        }
        EXPECT_EQ(now, expected);
        EXPECT_EQ(tree.getChildItem(kids[0]), g1);  // grandchildren keep their order
        EXPECT_NE(tree.getItemState(kids[0], TVIS_EXPANDED), 0u);
        EXPECT_EQ(tree.getSelectedItem(), kids[1]);
    }
    // The top level sorts too.
    tree.deleteAllItems();
    for (std::uintptr_t d : {3u, 1u, 2u}) tree.setItemData(tree.insertItem(QString::number(d)), d);
    ASSERT_TRUE(tree.sortChildrenCB(TVI_ROOT, &byData, 0));
    EXPECT_EQ(tree.getItemText(tree.getRootItem()), "1");
    // A number that belongs to no item is refused, and the comparison has nothing to sort.
    EXPECT_FALSE(tree.sortChildrenCB(12345, &byData, 0));
}

TEST_F(ItemViewTest, DragStartsBeginDragAndTheCapturedTreeGetsTheMouse)
{
    const struct {
        const char* what;
        std::uint32_t extra;
        bool drags;
    } cases[] = {{"drag allowed", 0, true}, {"no drag", TVS_DISABLEDRAGDROP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnTree tree;
        // The two cases differ in TVS_DISABLEDRAGDROP alone, which must stop TVN_BEGINDRAG while
        // the same mouse input goes in.
        ASSERT_TRUE(tree.create(kTreeStyle | c.extra, Rect{10, 10, 210, 210}, parent.handle(), 20003));
        const TreeItem root = tree.insertItem("pane 1");
        const TreeItem member = tree.insertItem("camera", root);
        tree.expand(root, TVE_EXPAND);
        Rect label;
        ASSERT_TRUE(tree.getItemRect(member, label, true));
        const Point from = centre(label);
        const Point to{from.x + 40, from.y + 30};
        Input::press(tree.handle(), from);
        // This first move goes past the drag threshold and starts the drag. OwnTree then takes the
        // capture, so the second move and the release are delivered through it.
        Input::move(tree.handle(), Point{from.x + 20, from.y + 15});
        Input::move(tree.handle(), to);
        Input::release(tree.handle(), to);
        EXPECT_EQ(std::count(tree.codes.begin(), tree.codes.end(), TVN_BEGINDRAG), c.drags ? 1 : 0);
        if (!c.drags) continue;
        EXPECT_EQ(tree.dragged, member);
        // The drag reports where the button went down, not where the pointer was when the drag was
        // noticed.
        EXPECT_EQ(tree.dragPoint, from);
        // After the capture the moves and the release come to the tree's procedure.
        ASSERT_FALSE(tree.mouse.empty());
        EXPECT_EQ(tree.mouse.back().first, WM_LBUTTONUP);
        EXPECT_EQ(tree.mouse.back().second, to);
        // OwnTree gives up the capture on the release, so none may be left behind.
        EXPECT_EQ(Wnd::getCapture(), WindowHandle::None);
    }
}

TEST_F(ItemViewTest, InputKeptByTheWindowProcedureNeverReachesTheControl)
{
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        OwnTree tree;
        ASSERT_TRUE(tree.create(kTreeStyle, Rect{10, 10, 210, 210}, parent.handle(), 1));
        const TreeItem item = tree.insertItem("one");
        tree.keepPresses = keep;
        Rect label;
        ASSERT_TRUE(tree.getItemRect(item, label, true));
        Input::click(tree.handle(), centre(label));
        // The press is in the log in both rounds, since OwnTree notes it before deciding to keep
        // it from the control.
        const auto press = std::find_if(tree.mouse.begin(), tree.mouse.end(), [](const auto& m) { return m.first == WM_LBUTTONDOWN; });
        ASSERT_NE(press, tree.mouse.end());
        EXPECT_EQ(press->second, centre(label));
        // Only a press that reached the control selects by mouse.
        EXPECT_EQ(std::count(tree.selectionActions.begin(), tree.selectionActions.end(), TVC_BYMOUSE), keep ? 0 : 1);
    }
}

TEST_F(ItemViewTest, ImagesAndStateImagesAreDrawn)
{
    TreeCtrlWnd tree;
    ASSERT_TRUE(tree.create(kTreeStyle | TVS_CHECKBOXES, Rect{0, 0, 200, 100}, parent.handle(), 1));
    tree.setImageList(twoImages(), TVSIL_NORMAL);
    // The first number is the normal image, the second the one shown while the item is selected.
    const TreeItem a = tree.insertItem("a", 0, 1);  // red, blue while selected
    const TreeItem b = tree.insertItem("b", 1, 1);
    tree.setCheck(b, true);
    Rect la, lb;
    ASSERT_TRUE(tree.getItemRect(a, la, true));
    ASSERT_TRUE(tree.getItemRect(b, lb, true));
    // The 16-pixel image ends 2 pixels before the label. The area is cut by 2 pixels at each side
    // and 3 at top and bottom, so solid() meets no pixel of an edge.
    auto iconAt = [](const Rect& label) { return Rect{label.left - 2 - 14, label.top + 3, label.left - 2 - 2, label.bottom - 3}; };
    Pixels before = Pixels::ofClient(tree.handle());
    EXPECT_EQ(before.solid(iconAt(la)), rgb(255, 0, 0));
    EXPECT_EQ(before.solid(iconAt(lb)), rgb(0, 0, 255));
    // The state images differ: a clear box for a, a tick for b.
    const Rect boxA{iconAt(la).left - 16, la.top, iconAt(la).left, la.bottom};
    const Rect boxB{iconAt(lb).left - 16, lb.top, iconAt(lb).left, lb.bottom};
    // A tick adds black pixels to the box, so counting them tells the two states apart without
    // knowing the exact picture.
    EXPECT_GT(before.count(boxB, rgb(0, 0, 0)), before.count(boxA, rgb(0, 0, 0)));

    tree.selectItem(a);
    EXPECT_EQ(Pixels::ofClient(tree.handle()).solid(iconAt(la)), rgb(0, 0, 255));
    EXPECT_FALSE(tree.getCheck(a));
    EXPECT_TRUE(tree.getCheck(b));
    // A click on a's check box ticks it.
    Input::click(tree.handle(), Point{boxA.left + 8, centre(la).y});
    EXPECT_TRUE(tree.getCheck(a));
}

// A check box is a state image: 1 is clear and 2 is ticked. A change by the user is reported to
// the parent with the old and the new image.
TEST_F(ItemViewTest, ListCheckBoxesReportStateImageChanges)
{
    ListCtrlWnd list;
    ASSERT_TRUE(list.create(kChild | LVS_REPORT, Rect{10, 10, 310, 210}, parent.handle(), 1017));
    list.insertColumn(0, "Source", LVCFMT_LEFT, 150);
    list.setExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    list.insertItem(0, "cam 1");
    list.insertItem(1, "cam 2");
    EXPECT_EQ(stateImageIndexOf(list.getItemState(0, LVIS_STATEIMAGEMASK)), 1);
    list.setCheck(1, true);  // the program's change: no notification
    EXPECT_TRUE(list.getCheck(1));

    Rect row0;
    ASSERT_TRUE(list.getItemRect(0, row0, LVIR_BOUNDS));
    // Rows also report changes of selection and focus. The XOR keeps the bits that differ, so
    // entries whose state image stayed the same are passed over.
    auto checkChanges = [&] {
        std::vector<std::pair<unsigned, unsigned>> out;  // (old, new) state images of row 0
        for (const NmListView& nm : itemChanged)
            if (nm.iItem == 0 && ((nm.uOldState ^ nm.uNewState) & LVIS_STATEIMAGEMASK))
                out.emplace_back(nm.uOldState & LVIS_STATEIMAGEMASK, nm.uNewState & LVIS_STATEIMAGEMASK);
        return out;
    };
    EXPECT_TRUE(checkChanges().empty());
    Input::click(list.handle(), Point{8, centre(row0).y});
    EXPECT_TRUE(list.getCheck(0));
    using Change = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(checkChanges(), (Change{{indexToStateImageMask(1), indexToStateImageMask(2)}}));
    Input::click(list.handle(), Point{100, centre(row0).y});  // on the label: no change
    EXPECT_TRUE(list.getCheck(0));
    // Space acts on the focused row, which is row 0 after the clicks above.
    Input::key(list.handle(), Qt::Key_Space);
    EXPECT_FALSE(list.getCheck(0));
    // Two changes in all, one from the click on the box and one from the key, so the click on the
    // label added none.
    EXPECT_EQ(checkChanges().size(), 2u);
}

TEST_F(ItemViewTest, SortMarksShowAsArrowsInTheirColumnOnly)
{
    ListCtrlWnd list;
    ASSERT_TRUE(list.create(kChild | LVS_REPORT, Rect{0, 0, 300, 120}, parent.handle(), 1));
    for (int c = 0; c < 3; ++c) list.insertColumn(c, "", c == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT, 90);
    QHeaderView* header = list.listWidget()->header();
    // Dark pixels per row of the marks' area at the right end of a section.
    auto arrowRows = [&](int column) {
        const QImage img = header->grab().toImage();
        const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
        std::vector<int> rows;
        for (int y = 0; y < img.height(); ++y) {
            int dark = 0;
            // Looks at the 12 columns of pixels that end 2 before the section's edge, where the
            // mark is drawn, and counts the dark ones.
            for (int x = right - 14; x < right - 2; ++x) dark += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
            // Rows without dark pixels are left out, so the result gives the shape of the mark
            // wherever it sits vertically.
            if (dark > 0) rows.push_back(dark);
        }
        return rows;
    };
    // An upward arrow widens from its tip, 1, 3, 5 and 7 pixels, and a downward one narrows in the
    // same steps.
    const struct {
        unsigned format;
        std::vector<int> rows;  // top to bottom
    } cases[] = {
        {HDF_SORTUP, {1, 3, 5, 7}},
        {HDF_SORTDOWN, {7, 5, 3, 1}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // As the sortable list view does: every column loses its mark, one gets it.
        for (int col = 0; col < 3; ++col)
            list.setColumnFormat(col, list.getColumnFormat(col) & ~(HDF_SORTUP | HDF_SORTDOWN));
        list.setColumnFormat(1, list.getColumnFormat(1) | c.format);
        // Left alignment is the value 0, so column 1 shows the mark's bits and nothing besides.
        EXPECT_EQ(list.getColumnFormat(1), c.format);
        EXPECT_EQ(arrowRows(1), c.rows);
        EXPECT_TRUE(arrowRows(0).empty());
        EXPECT_TRUE(arrowRows(2).empty());
    }
    EXPECT_EQ(list.getColumnFormat(2), HDF_RIGHT);  // the alignment stays
    // A mark and right alignment are separate bits of one format and have to be kept side by side.
    list.setColumnFormat(2, HDF_RIGHT | HDF_SORTUP);
    EXPECT_EQ(list.getColumnFormat(2), HDF_RIGHT | HDF_SORTUP);
}

TEST_F(ItemViewTest, SortMarkMovesToOneColumnAndKeepsTheAlignments)
{
    ListCtrlWnd list;
    ASSERT_TRUE(list.create(kChild | LVS_REPORT, Rect{0, 0, 300, 120}, parent.handle(), 1));
    for (int c = 0; c < 3; ++c) list.insertColumn(c, "", c == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT, 90);
    // The cases run on one list, so each also shows that the mark of the case before is gone.
    // Columns -1 and 3 do not exist: the old mark is cleared and no new one set.
    const struct {
        int column;
        bool ascending;
        std::vector<unsigned> formats;
    } cases[] = {
        {1, true, {HDF_LEFT, HDF_SORTUP, HDF_RIGHT}},
        {2, false, {HDF_LEFT, HDF_LEFT, HDF_RIGHT | HDF_SORTDOWN}},
        {0, false, {HDF_SORTDOWN, HDF_LEFT, HDF_RIGHT}},
        {-1, true, {HDF_LEFT, HDF_LEFT, HDF_RIGHT}},
        {3, true, {HDF_LEFT, HDF_LEFT, HDF_RIGHT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        list.setSortMark(c.column, c.ascending);
        std::vector<unsigned> formats;
        for (int col = 0; col < 3; ++col) formats.push_back(list.getColumnFormat(col));
        EXPECT_EQ(formats, c.formats);
    }
}

// Custom drawing is a dialogue. The answer at each stage decides whether the next, finer stage is
// asked at all: first the control, then a row, then its sub-items, and the colours written into
// the structure are used for what follows.
TEST_F(ItemViewTest, CustomDrawColoursComeFromTheParentStageByStage)
{
    ListCtrlWnd list;
    ASSERT_TRUE(list.create(kChild | LVS_REPORT, Rect{0, 0, 300, 200}, parent.handle(), 20007));
    list.setExtendedStyle(LVS_EX_FULLROWSELECT);
    for (int c = 0; c < 3; ++c) list.insertColumn(c, "", LVCFMT_LEFT, 80);
    for (int r = 0; r < 4; ++r) {
        list.insertItem(r, "");
        // Gives each row a number that differs from its index, so the handler can check that the
        // item's data arrives too: row 2 brings 102.
        list.setItemData(r, static_cast<std::uintptr_t>(100 + r));
    }
    const ColorRef odd = rgb(224, 234, 243);
    const ColorRef even = rgb(237, 242, 249);
    const ColorRef red = rgb(255, 0, 0);
    std::vector<std::tuple<unsigned, std::uintptr_t, int>> stages;  // stage, row, sub-item
    bool subItems = false;
    // None of the four rows has this index, so no row is skipped in the first part.
    std::uintptr_t skipRow = 99;
    customDraw = [&](NmLvCustomDraw& cd) -> LResult {
        stages.emplace_back(cd.nmcd.drawStage, cd.nmcd.itemSpec, cd.iSubItem);
        switch (cd.nmcd.drawStage) {
        case CDDS_PREPAINT:
            // Without this answer the rows would be drawn without asking, and no colour could be
            // set.
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            EXPECT_EQ(cd.nmcd.itemlParam, 100 + cd.nmcd.itemSpec);
            // Comes before the colour is set: a skipped row draws nothing, which leaves the list's
            // background.
            if (cd.nmcd.itemSpec == skipRow) return CDRF_SKIPDEFAULT;
            cd.clrTextBk = (cd.nmcd.itemSpec % 2) ? odd : even;
            // Sub-items are asked for in the second part alone, once subItems is set. The
            // post-paint request stands in both.
            return CDRF_NOTIFYPOSTPAINT | (subItems ? CDRF_NOTIFYSUBITEMDRAW : 0);
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            if (cd.iSubItem == 2) cd.clrTextBk = red;
            return CDRF_DODEFAULT;
        default:
            return CDRF_DODEFAULT;
        }
    };
    auto cellColour = [&](int row, int column) {
        Rect r;
        EXPECT_TRUE(list.getItemRect(row, r, LVIR_BOUNDS));
        // Columns are 80 wide, so column 2 is sampled from x 200 to 236, within the cell and clear
        // of its borders.
        const Rect cell{column * 80 + 40, r.top + 2, column * 80 + 76, r.bottom - 2};  // right of any text
        // Each call takes a new picture, so changed flags show in the next sample without an
        // explicit repaint.
        return Pixels::ofClient(list.handle()).solid(cell);
    };
    list.updateWindow();
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cellColour(r, 0), (r % 2) ? odd : even);
        EXPECT_EQ(cellColour(r, 2), (r % 2) ? odd : even);
    }
    // Stages: the control first, then each row with its post-paint.
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(std::get<0>(stages.front()), CDDS_PREPAINT);
    EXPECT_NE(std::find(stages.begin(), stages.end(), std::make_tuple(CDDS_ITEMPOSTPAINT, std::uintptr_t{3}, 0)),
              stages.end());

    subItems = true;
    skipRow = 1;
    // The handler sets red for sub-item 2 alone, so column 1 keeps the colour of its row.
    EXPECT_EQ(cellColour(0, 1), even);
    EXPECT_EQ(cellColour(0, 2), red);                 // the sub-item's own colour
    EXPECT_EQ(cellColour(1, 0), rgb(255, 255, 255));  // skipped: the list's background
    EXPECT_NE(std::find(stages.begin(), stages.end(), std::make_tuple(CDDS_ITEMPREPAINT | CDDS_SUBITEM, std::uintptr_t{2}, 2)),
              stages.end());
}

}  // namespace

// A tree that edits labels as the programs do: it limits the edit as it
// begins and takes the edit's text as the label at the end.
class LabelTree : public TreeCtrlWnd {
public:
    // Answers the two label-edit notifications and passes the rest to the base class.
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_REFLECT_BASE + WM_NOTIFY) {
            // The cast is made for each notification, but just the common header is read until the
            // code says the structure is this one.
            const auto* info = reinterpret_cast<const NmTvDispInfo*>(l);
            if (info->hdr.code == TVN_BEGINLABELEDIT) {
                begun.push_back(info->item);
                // The limit is set while the tree announces the edit, so it holds before the first
                // character is typed.
                setLabelEditLimit(limit);
                return refuse ? 1 : 0;
            }
            if (info->hdr.code == TVN_ENDLABELEDIT) {
                ended.push_back({info->text.toStdString(), info->cancelled});
                // Takes the text even if the edit was cancelled, so with this owner Esc keeps what
                // was typed.
                setItemText(info->item, info->text);
                return 0;
            }
        }
        return TreeCtrlWnd::windowProc(m, w, l);
    }
    int limit = 5;
    bool refuse = false;
    std::vector<TreeItem> begun;
    std::vector<std::pair<std::string, bool>> ended;
};

// A key pressed in the edit, as its view's delegate sees it.
void pressKey(QWidget* edit, Qt::Key key)
{
    // The event can live on the stack because sendEvent() returns after it has been handled.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
}

// Goes through three edits of one item, ended by Enter, by Esc and by a call, and then a refused
// one. The begun and ended lists collect all of them and are compared near the end.
TEST_F(ItemViewTest, LabelEditsBeginLimitedAndEndWithTheEditsTextByEnterEscOrCall)
{
    LabelTree tree;
    ASSERT_TRUE(tree.create(kTreeStyle | TVS_EDITLABELS, Rect{0, 0, 200, 200}, parent.handle(), 5));
    const TreeItem item = tree.insertItem(QStringLiteral("Plan"));
    tree.setItemData(item, 77);

    ASSERT_TRUE(tree.editLabel(item));
    EXPECT_FALSE(tree.editLabel(item));  // one at a time
    QLineEdit* edit = tree.treeWidget()->labelEditor();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("Plan"));
    // Selects the old text so that typing replaces it. Without that the 4 letters of Plan would
    // leave room for just one more.
    edit->selectAll();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("Ground floor"));
    EXPECT_EQ(edit->text(), QStringLiteral("Groun"));
    pressKey(edit, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view closes the edit after the key
    EXPECT_EQ(tree.getItemText(item), QStringLiteral("Groun"));

    // 0 means no limit: the 8 letters of Basement get through, where a limit of 5 would cut them.
    tree.limit = 0;
    ASSERT_TRUE(tree.editLabel(item));
    tree.treeWidget()->labelEditor()->setText(QStringLiteral("Basement"));
    pressKey(tree.treeWidget()->labelEditor(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    // The text stays although Esc reports a cancelled edit, because LabelTree sets it in either
    // case.
    EXPECT_EQ(tree.getItemText(item), QStringLiteral("Basement"));

    ASSERT_TRUE(tree.editLabel(item));
    tree.treeWidget()->labelEditor()->setText(QStringLiteral("Roof"));
    EXPECT_TRUE(tree.endEditLabelNow(false));
    // The first call closed the edit, so there is none left to end.
    EXPECT_FALSE(tree.endEditLabelNow(false));
    EXPECT_EQ(tree.ended, (std::vector<std::pair<std::string, bool>>{{"Groun", false}, {"Basement", true}, {"Roof", false}}));

    tree.refuse = true;
    EXPECT_FALSE(tree.editLabel(item));
    // Four entries: three edits and the refused one. The attempt during the open edit is missing
    // because it was turned down before the owner was asked.
    EXPECT_EQ(tree.begun, (std::vector<TreeItem>{item, item, item, item}));
    EXPECT_EQ(tree.treeWidget()->labelEditor(), nullptr);

    LabelTree plain;
    ASSERT_TRUE(plain.create(kTreeStyle, Rect{0, 0, 200, 200}, parent.handle(), 6));
    EXPECT_FALSE(plain.editLabel(plain.insertItem(QStringLiteral("x"))));
    // Without TVS_EDITLABELS the edit fails before the owner hears of it.
    EXPECT_TRUE(plain.begun.empty());
}

// An owner-drawn list as the programs write them: it draws its own rows
// (the reflected WM_DRAWITEM) and may refuse header tracking.
class OwnDrawnList : public ListCtrlWnd {
public:
    // While drawsItself is false the drawing request goes on to the base class, and the parent
    // gets to draw the row. The answer 1 says the row is done.
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_REFLECT_BASE + WM_DRAWITEM && drawsItself) {
            auto& dis = *reinterpret_cast<DrawItemInfo*>(l);
            dis.dc->fillSolidRect(dis.rcItem, (dis.itemState & ODS_SELECTED) ? rgb(0, 128, 0) : rgb(0, 0, 200));
            return 1;
        }
        if (m == WM_REFLECT_BASE + WM_NOTIFY && reinterpret_cast<const NotifyHeader*>(l)->code == HDN_BEGINTRACK) {
            tracked.push_back(reinterpret_cast<const NmHeader*>(l)->iItem);
            // A non-zero answer stops the drag of the header's edge before the width changes.
            return refuseTracking ? 1 : 0;
        }
        return ListCtrlWnd::windowProc(m, w, l);
    }
    bool drawsItself = false;
    bool refuseTracking = false;
    std::vector<int> tracked;
};

TEST_F(ItemViewTest, OwnerDrawnRowsTakeTheirHeightAndPaintFromTheOwner)
{
    struct Drawn {
        unsigned type, id, row, state;
        Rect rc;
        std::uintptr_t data;
    };
    std::vector<Drawn> drawn;
    int measured = 0;
    // Takes the place of the fixture's handler. It is set before the list is created, so the
    // question for the row height is answered here whenever it comes.
    parent.handler = [&](MsgId m, WParam, LParam l, LResult& r) {
        if (m == WM_MEASUREITEM) {
            auto& mi = *reinterpret_cast<MeasureItemInfo*>(l);
            if (mi.ctlType == ODT_LISTVIEW && mi.ctlId == 1023) mi.itemHeight = 20;
            ++measured;
            r = 1;
            return true;
        }
        if (m == WM_DRAWITEM) {
            auto& dis = *reinterpret_cast<DrawItemInfo*>(l);
            // The fields are copied out because the structure and its drawing context serve just
            // this one request.
            drawn.push_back({dis.ctlType, dis.ctlId, dis.itemId, dis.itemState, dis.rcItem, dis.itemData});
            dis.dc->fillSolidRect(dis.rcItem, (dis.itemState & ODS_SELECTED) ? rgb(200, 0, 0) : rgb(250, 250, 0));
            r = 1;
            return true;
        }
        return false;
    };
    OwnDrawnList list;
    ASSERT_TRUE(list.create(kChild | LVS_REPORT | LVS_OWNERDRAWFIXED, Rect{0, 0, 300, 200}, parent.handle(), 1023));
    // A column of width 0 is still a column: the row's rectangle spans 0 + 120 + 120 = 240 pixels.
    list.insertColumn(0, "", LVCFMT_LEFT, 0);
    list.insertColumn(1, "name", LVCFMT_CENTER, 120);
    list.insertColumn(2, "progress", LVCFMT_CENTER, 120);
    for (int row = 0; row < 3; ++row) {
        list.insertItem(row, QString::number(row));
        list.setItemData(row, 100 + static_cast<std::uintptr_t>(row));
    }
    // One selected row, so that both colours of the drawing code get used.
    list.setItemState(1, LVIS_SELECTED, LVIS_SELECTED);

    Rect r0, r1;
    ASSERT_TRUE(list.getItemRect(0, r0, LVIR_BOUNDS));
    ASSERT_TRUE(list.getItemRect(1, r1, LVIR_BOUNDS));
    EXPECT_EQ(r0.height(), 20);
    EXPECT_EQ(r1.top, r0.bottom);
    EXPECT_EQ(measured, 1) << "asked once";

    const Pixels shown = Pixels::ofClient(list.handle());
    EXPECT_EQ(shown.solid(Rect{2, r0.top + 2, 238, r0.bottom - 2}), rgb(250, 250, 0));
    EXPECT_EQ(shown.solid(Rect{2, r1.top + 2, 238, r1.bottom - 2}), rgb(200, 0, 0)) << "the selected row";
    // At least three, as a row may be painted more than once. The checks below have to hold for
    // each painting.
    ASSERT_GE(drawn.size(), 3u);
    for (const Drawn& d : drawn) {
        SCOPED_TRACE(d.row);
        EXPECT_EQ(d.type, ODT_LISTVIEW);
        EXPECT_EQ(d.id, 1023u);
        EXPECT_EQ(d.data, 100 + d.row);
        EXPECT_EQ(d.rc.width(), 240) << "every column";
        EXPECT_EQ(d.rc.height(), 20);
        EXPECT_EQ((d.state & ODS_SELECTED) != 0, d.row == 1);
    }

    // The list's own drawing comes first; the parent then sees no row.
    list.drawsItself = true;
    // Cleared before the next picture is taken, so an entry can only come from a repaint after the
    // switch.
    drawn.clear();
    const Pixels own = Pixels::ofClient(list.handle());
    EXPECT_EQ(own.solid(Rect{2, r0.top + 2, 238, r0.bottom - 2}), rgb(0, 0, 200));
    EXPECT_EQ(own.solid(Rect{2, r1.top + 2, 238, r1.bottom - 2}), rgb(0, 128, 0));
    EXPECT_TRUE(drawn.empty());
}

TEST_F(ItemViewTest, HeaderTrackingAsksTheListAndARefusalKeepsTheWidth)
{
    OwnDrawnList list;
    ASSERT_TRUE(list.create(kChild | LVS_REPORT, Rect{0, 0, 300, 200}, parent.handle(), 7));
    list.insertColumn(0, "a", LVCFMT_LEFT, 100);
    list.insertColumn(1, "b", LVCFMT_LEFT, 100);
    // Half the header's height, so the mouse hits the header and not the rows.
    const int y = list.listWidget()->header()->height() / 2;
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse);
        // The width starts at 100 in each round, which puts the edge between the columns under the
        // press at x 100.
        list.setColumnWidth(0, 100);
        list.refuseTracking = refuse;
        list.tracked.clear();
        // Pulls the edge 40 pixels to the right: 140 if the list agrees, still 100 if it refuses.
        Input::drag(list.handle(), Point{100, y}, Point{140, y});
        EXPECT_EQ(list.tracked, std::vector<int>{0});
        EXPECT_EQ(list.getColumnWidth(0), refuse ? 100 : 140);
    }
    // A press inside a column is no tracking.
    list.tracked.clear();
    Input::click(list.handle(), Point{50, y});
    EXPECT_TRUE(list.tracked.empty());
}

TEST_F(ItemViewTest, DeletingAColumnMovesTheLaterOnesLeftWithTheirCells)
{
    ListCtrlWnd list;
    ASSERT_TRUE(list.create(kChild | LVS_REPORT, Rect{10, 10, 310, 210}, parent.handle(), 20011));
    list.insertColumn(0, "A", LVCFMT_LEFT, 40);
    list.insertColumn(1, "B", LVCFMT_LEFT, 50);
    list.insertColumn(2, "C", LVCFMT_RIGHT, 60);
    list.insertItem(0, "a0");
    list.setItemText(0, 1, "b0");
    list.setItemText(0, 2, "c0");
    // Takes out the middle column. C must arrive at index 1 with its title, its width of 60 and
    // its cell c0, while column 0 stays as it was.
    EXPECT_TRUE(list.deleteColumn(1));
    EXPECT_EQ(list.getColumnCount(), 2);
    EXPECT_EQ(list.getColumnText(1), "C");
    EXPECT_EQ(list.getColumnWidth(1), 60);
    EXPECT_EQ(list.getItemText(0, 0), "a0");
    EXPECT_EQ(list.getItemText(0, 1), "c0");
    EXPECT_TRUE(list.deleteColumn(1));  // the last one
    EXPECT_EQ(list.getColumnCount(), 1);
    // Index 1 was valid a moment ago; with one column left it is out of range, as is -1.
    EXPECT_FALSE(list.deleteColumn(1));
    EXPECT_FALSE(list.deleteColumn(-1));
}
