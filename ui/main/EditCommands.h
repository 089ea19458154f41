// Every change to the workspace as a command on one undo stack: done once when it is made, then
// undone and redone through the stack, which also says whether the workspace differs from what
// was last saved.
#pragma once

#include "model/RssObj.h"

#include <QObject>
#include <QString>
#include <QUndoStack>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a change concerns, so that the window can show it: after an undo or a redo the project is
// selected in the tree and the item in the list.
struct TEditScope {
    enum TKind {
        ItemFields,     // one item's title, URL, description, check mark or date
        Items,          // which items a project holds, or their order
        ProjectOptions, // one project's settings, its name among them
        ProjectLists,   // which projects the two lists hold, or their order
    };
    TKind kind = ItemFields;
    TRssProject* project = nullptr; // to show; it may be in neither list any more
    TRssItem* item = nullptr;       // to select; null: the item at row
    int row = 0;                    // position in the project's items when item is null
    int node = 0;                   // tree position to select when project is in neither list
};

// The projects of both lists in their order: the state a change of the lists goes to or back to.
struct TProjectLists {
    std::vector<TRssProject*> active;
    std::vector<TRssProject*> trash;
};

// An item's texts and check mark, as one change sets them.
struct TItemTexts {
    std::string Title;
    std::string Url;
    TStringList Description;
    bool Checked = true;

    static TItemTexts Of(const TRssItem& item) {
        return {item.Title, item.Url, item.Description, item.Checked};
    }
    friend bool operator==(const TItemTexts&, const TItemTexts&) = default;
};

class TEditStack : public QObject {
    Q_OBJECT
public:
    // What the window does around each change: before the lists change (the tree's nodes find
    // their projects by position), and after; firstTime is the change being made, when the caller
    // shows it its own way; an undo or a redo is shown from the scope.
    struct THooks {
        std::function<void(const TEditScope&)> aboutToChange;
        std::function<void(const TEditScope&, bool firstTime)> changed;
    };

    TEditStack(TRssProjectList& active, TRssProjectList& trash, QObject* parent = nullptr);
    ~TEditStack() override;

    void SetHooks(THooks hooks) { hooks_ = std::move(hooks); }
    QUndoStack& Stack() { return stack_; }
    TRssProjectList& Active() { return active_; }
    TRssProjectList& Trash() { return trash_; }
    TProjectLists Lists() const;

    // The commands. Each changes the workspace at once, unless it would change nothing.
    void SetItemTexts(TRssProject& project, TRssItem& item, const TItemTexts& texts,
                      const QString& name);
    // Consecutive date changes of one item are one step of the undo.
    void SetItemDate(TRssProject& project, TRssItem& item, TDateTime value);
    // Puts items into project at position, in order, and sorts the project by date if sort.
    void InsertItems(TRssProject& project, std::vector<std::unique_ptr<TRssItem>> items,
                     int position, bool sort, const QString& name);
    void RemoveItem(TRssProject& project, TRssItem& item, const QString& name);
    // Takes items out of from and puts them, in order, into to, which is then sorted by date.
    void MoveItems(TRssProject& from, const std::vector<TRssItem*>& items, TRssProject& to,
                   const QString& name);
    void SetOptions(TRssProject& project, const TRssProjectOptions& options, const QString& name);
    // The lists become after; added are projects new to the workspace. The scopes say what to show
    // after a redo and after an undo.
    void SetLists(const TProjectLists& after, std::vector<std::unique_ptr<TRssProject>> added,
                  const TEditScope& redoScope, const TEditScope& undoScope, const QString& name);

    // Several changes as one step of the undo.
    void BeginGroup(const QString& name);
    void EndGroup();

    // Runs a change between the hooks.
    void Apply(const TEditScope& scope, bool firstTime, const std::function<void()>& change);

signals:
    // Items that a discarded command held are gone; an address may come back for a new item.
    void itemsForgotten();
    // An item's texts changed (by a command, or its undo or redo).
    void itemTextsChanged(const TRssItem* item);

private:
    void Push(QUndoCommand* command);

    TRssProjectList& active_;
    TRssProjectList& trash_;
    QUndoStack stack_;
    THooks hooks_;
};
