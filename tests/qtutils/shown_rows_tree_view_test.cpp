// The tree view that follows data changes of the rows it shows only: a
// change of a shown row still reaches the view's layout, and a row changed
// while hidden is read afresh when its ancestors expand.
#include "widgets/qtutils_shown_rows_tree_view.h"

#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// Two top rows, "a" with a child "a1" that has a child "a1x", and "b" with a
// child "b1"; each row asks for its own height, so a height the view kept
// from before a change shows as a wrong row rectangle.
struct Tree {
    Tree()
    {
        auto* a = row("a");
        auto* a1 = row("a1");
        a1->appendRow(row("a1x"));
        a->appendRow(a1);
        auto* b = row("b");
        b->appendRow(row("b1"));
        model.appendRow(a);
        model.appendRow(b);
        view.setModel(&model);
        view.resize(300, 400);
        view.show();
    }

    static QStandardItem* row(const char* text)
    {
        auto* item = new QStandardItem(QString::fromLatin1(text));
        item->setSizeHint(QSize(100, 20));
        return item;
    }

    QModelIndex find(const char* text) const
    {
        const QModelIndexList found = model.match(model.index(0, 0), Qt::DisplayRole, QString::fromLatin1(text), 1,
                                                  Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    void setHeight(const char* text, int height) { model.setData(find(text), QSize(100, height), Qt::SizeHintRole); }

    // Lays out what is pending, as a paint would, and nothing more.
    int shownHeight(const char* text) const { return view.visualRect(find(text)).height(); }

    QStandardItemModel model;
    QtUtils::ShownRowsTreeView view;
};

TEST(ShownRowsTreeView, SaysWhichRowsItCanShow)
{
    struct Case {
        const char* name;
        std::vector<const char*> expanded;
        const char* root;
        const char* row;
        bool showable;
    };
    const Case cases[] = {
        {"a top row", {}, nullptr, "a", true},
        {"under a collapsed row", {}, nullptr, "a1", false},
        {"under an expanded row", {"a"}, nullptr, "a1", true},
        {"its parent expanded, the grandparent collapsed", {"a1"}, nullptr, "a1x", false},
        {"every ancestor expanded", {"a", "a1"}, nullptr, "a1x", true},
        {"a child of the root index", {}, "a", "a1", true},
        {"under a collapsed row below the root index", {}, "a", "a1x", false},
        {"under an expanded row below the root index", {"a1"}, "a", "a1x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        if (c.root)
            tree.view.setRootIndex(tree.find(c.root));
        for (const char* row : c.expanded)
            tree.view.expand(tree.find(row));
        EXPECT_EQ(tree.view.isShowable(tree.find(c.row)), c.showable);
    }
    Tree tree;
    EXPECT_TRUE(tree.view.isShowable(QModelIndex()));
}

TEST(ShownRowsTreeView, ShownRowsFollowTheirChangesAndHiddenOnesShowTheirsWhenExpanded)
{
    Tree tree;
    tree.view.expandAll();
    ASSERT_EQ(tree.shownHeight("a1x"), 20);

    // Shown rows: the view keeps each row's height until told of a change.
    tree.setHeight("a1x", 45);
    tree.setHeight("b", 33);
    EXPECT_EQ(tree.shownHeight("a1x"), 45);
    EXPECT_EQ(tree.shownHeight("b"), 33);

    // Hidden rows, under a collapsed parent and under a collapsed
    // grandparent whose own child stays expanded.
    tree.view.collapse(tree.find("b"));
    tree.view.collapse(tree.find("a"));
    tree.setHeight("b1", 27);
    tree.setHeight("a1x", 51);
    tree.setHeight("a1", 38);
    EXPECT_EQ(tree.shownHeight("b1"), 0);
    tree.view.expand(tree.find("b"));
    tree.view.expand(tree.find("a"));
    EXPECT_EQ(tree.shownHeight("b1"), 27);
    EXPECT_EQ(tree.shownHeight("a1"), 38);
    EXPECT_EQ(tree.shownHeight("a1x"), 51);
}

}  // namespace
