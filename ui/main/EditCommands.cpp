/*
 * Turns each edit of items, project options and project lists into a QUndoCommand that can go both
 * ways. The TEditStack methods skip some edits that change nothing, build a command that captures
 * the state before the edit, and hand it to Push; the stack then runs redo at once, and that first
 * redo is the edit itself. Every redo and undo passes through TEditStack::Apply, which puts the
 * window's hooks around it. Commands refer to items and projects by address, so whatever leaves
 * the lists is kept alive inside the command that took it out.
 */
#include "ui/main/EditCommands.h"

#include <QUndoCommand>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// QUndoStack offers a command for merging only when its id equals that of the step before and is
// not -1. The other commands keep the default -1 and so never merge.
constexpr int DateCommandId = 1;

// The base of the commands: the first redo is the change being made, and says so to the hooks.
class TEditCommand : public QUndoCommand {
public:
    TEditCommand(TEditStack& edits, const QString& name) : edits_(edits) { setText(name); }

    void redo() final {
        // The scope is worked out before the change, and done_ is set only after Apply returns.
        // FirstTime is therefore true all through the first Do and while the hooks around it run.
        edits_.Apply(RedoScope(), !done_, [this] { Do(); });
        done_ = true;
    }
    void undo() final {
        edits_.Apply(UndoScope(), false, [this] { Undo(); });
    }

protected:
    virtual void Do() = 0;
    virtual void Undo() = 0;
    virtual TEditScope RedoScope() const = 0;
    // By default an undo shows the same place as the redo. Commands whose item or project is
    // elsewhere after an undo override this.
    virtual TEditScope UndoScope() const { return RedoScope(); }
    bool FirstTime() const { return !done_; }

    TEditStack& edits_;

private:
    bool done_ = false;
};

class TItemTextsCommand : public TEditCommand {
public:
    // The old texts are copied from the item here, so the command has to be built before anything
    // in the item is changed.
    TItemTextsCommand(TEditStack& edits, const QString& name, TRssProject& project, TRssItem& item,
                      TItemTexts after)
        : TEditCommand(edits, name), project_(project), item_(item), before_(TItemTexts::Of(item)),
          after_(std::move(after)) {}

protected:
    void Do() override { Set(after_); }
    void Undo() override { Set(before_); }
    TEditScope RedoScope() const override {
        return {TEditScope::ItemFields, &project_, &item_, 0, 0};
    }

private:
    void Set(const TItemTexts& texts) {
        item_.Title = texts.Title;
        item_.Url = texts.Url;
        item_.Description = texts.Description;
        item_.Checked = texts.Checked;
        // Sent from here so that undo and redo announce the change too. It comes after the four
        // fields are set and before the changed hook runs.
        emit edits_.itemTextsChanged(&item_);
    }

    TRssProject& project_;
    // A later command may take the item out of its list, but it then holds the item, and it is
    // undone before this one. The reference is good whenever Do or Undo runs.
    TRssItem& item_;
    const TItemTexts before_;
    const TItemTexts after_;
};

// A new date moves the item once the list is sorted again (the window waits until the user stops
// changing it); the undo puts the item back where it stood.
class TItemDateCommand : public TEditCommand {
public:
    // The position and, for a list not in date order, the full order are taken before the date
    // changes; Undo needs them to reverse a sort that happens later.
    TItemDateCommand(TEditStack& edits, TRssProject& project, TRssItem& item, TDateTime after)
        : TEditCommand(edits, QStringLiteral("更新日時の変更")), project_(project), item_(item),
          before_(item.DateTime), after_(after), index_(project.Items.IndexOf(&item)) {
        if (!project.Items.IsSortedByDate())
            orderBefore_ = project.Items.Order();
    }

    int id() const override { return DateCommandId; }
    // The newer command has already run when the stack asks, so only its end value is taken.
    // Changes from 10:00 to 10:01 and then to 10:02 become one step from 10:00 to 10:02, and the
    // position from before the first change stays.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const TItemDateCommand*>(other);
        if (&next->item_ != &item_ || &next->project_ != &project_)
            return false;
        after_ = next->after_;
        return true;
    }

protected:
    void Do() override {
        item_.DateTime = after_;
        // The first time, the window sorts once the user has stopped changing the date.
        if (!FirstTime())
            project_.Items.SortByDate();
    }
    void Undo() override {
        item_.DateTime = before_;
        // A sort may have moved any item of an unordered list, so the whole order is put back
        // rather than one position.
        if (!orderBefore_.empty()) {
            project_.Items.Arrange(orderBefore_);
            return;
        }
        // The rest kept its order through the sort: only this item moved.
        TRssItemList& items = project_.Items;
        // An item that stood at 3 and was sorted to 0 is taken out at 0 and put in at 3, which
        // moves the other three back to 0, 1 and 2. The old index counts the list with the item in
        // it, so it fits once the item is out.
        const int now = items.IndexOf(&item_);
        if (now >= 0 && now != index_ && index_ < items.Count())
            items.Insert(index_, items.Delete(now));
    }
    // The change can reorder the list, so it is announced as one of the project's items and not of
    // a single item's fields.
    TEditScope RedoScope() const override { return {TEditScope::Items, &project_, &item_, 0, 0}; }

private:
    TRssProject& project_;
    TRssItem& item_;
    const TDateTime before_;
    TDateTime after_;
    const int index_;
    std::vector<const TRssItem*> orderBefore_; // only when the list was not in date order
};

// Items taken out of projects and put into projects. The command holds the items that are in
// neither list meanwhile: the removed ones while done, the inserted ones while undone.
class TItemsCommand : public TEditCommand {
public:
    // The address of an item stays the same while its ownership moves between a list and held_.
    // For an insertion index is where to put the item; for a removal Do overwrites it with the
    // position found.
    struct TPlace {
        TRssProject* project;
        TRssItem* item;
        int index;
    };

    // At least one of removals and insertions must have an entry, because the scopes read the
    // first one. A null sorted leaves the order alone. Items new to the workspace come in through
    // added, since Do takes every insertion out of held_.
    TItemsCommand(TEditStack& edits, const QString& name, std::vector<TPlace> removals,
                  std::vector<TPlace> insertions, TRssProject* sorted,
                  std::vector<std::unique_ptr<TRssItem>> added)
        : TEditCommand(edits, name), removals_(std::move(removals)),
          insertions_(std::move(insertions)), sorted_(sorted), held_(std::move(added)) {}

protected:
    void Do() override {
        // Each index is read after the earlier removals. Items at 2 and 5 are recorded as 2 and 4,
        // and Undo, going backwards, inserts at 4 and then at 2, which gives 2 and 5 again.
        for (TPlace& r : removals_) {
            const int index = r.project->Items.IndexOf(r.item);
            r.index = index;
            held_.push_back(r.project->Items.Delete(index));
        }
        // Taken once, after the removals and before the insertions, which is the state Undo has
        // reached when it uses it.
        if (FirstTime() && sorted_ && !sorted_->Items.IsSortedByDate())
            orderBefore_ = sorted_->Items.Order();
        for (const TPlace& i : insertions_) {
            TRssItemList& items = i.project->Items;
            items.Insert(std::min(i.index, items.Count()), TakeHeld(i.item));
        }
        if (sorted_)
            sorted_->Items.SortByDate();
    }

    void Undo() override {
        // Taken out all at once: an import may have put in thousands.
        std::unordered_map<TRssProject*, std::unordered_set<const TRssItem*>> inserted;
        // Grouped by project so that each list is emptied and refilled once, instead of being
        // searched for each item.
        for (const TPlace& i : insertions_)
            inserted[i.project].insert(i.item);
        for (auto& [project, items] : inserted) {
            for (std::unique_ptr<TRssItem>& item : project->Items.TakeAll()) {
                if (items.count(item.get()))
                    held_.push_back(std::move(item));
                else
                    project->Items.Add(std::move(item));
            }
        }
        // Empty when the list was in date order or was not to be sorted; taking the inserted items
        // out is then all that is done to its order.
        if (!orderBefore_.empty())
            sorted_->Items.Arrange(orderBefore_);
        // Backwards, because each index was recorded with the earlier items already gone.
        for (auto r = removals_.rbegin(); r != removals_.rend(); ++r)
            r->project->Items.Insert(std::min(r->index, r->project->Items.Count()),
                                     TakeHeld(r->item));
    }

    TEditScope RedoScope() const override {
        if (!insertions_.empty())
            return {TEditScope::Items, insertions_.front().project, insertions_.front().item, 0, 0};
        // The removed item cannot be selected, so the row it stood at is given instead.
        return {TEditScope::Items, removals_.front().project, nullptr, removals_.front().index, 0};
    }
    TEditScope UndoScope() const override {
        if (!removals_.empty())
            return {TEditScope::Items, removals_.front().project, removals_.front().item, 0, 0};
        // After the undo the inserted items are gone, so the scope points to the row where the
        // first of them went in.
        return {TEditScope::Items, insertions_.front().project, nullptr, insertions_.front().index,
                0};
    }

private:
    // The item must be in held_: the constructor or the removals in Do put it there before an
    // insertion, and the first half of Undo before a removal is reversed.
    std::unique_ptr<TRssItem> TakeHeld(const TRssItem* item) {
        const auto found = std::find_if(held_.begin(), held_.end(),
                                        [item](const auto& held) { return held.get() == item; });
        std::unique_ptr<TRssItem> taken = std::move(*found);
        held_.erase(found);
        return taken;
    }

    std::vector<TPlace> removals_;
    std::vector<TPlace> insertions_;
    TRssProject* sorted_;
    std::vector<std::unique_ptr<TRssItem>> held_;
    std::vector<const TRssItem*> orderBefore_; // of sorted_ before the insertions, when unsorted
};

// Swaps the project's options as a whole between two copies, so an undo brings back all settings
// at once. The old copy is taken when the command is built.
class TOptionsCommand : public TEditCommand {
public:
    TOptionsCommand(TEditStack& edits, const QString& name, TRssProject& project,
                    TRssProjectOptions after)
        : TEditCommand(edits, name), project_(project), before_(project.Options),
          after_(std::move(after)) {}

protected:
    void Do() override { project_.Options = after_; }
    void Undo() override { project_.Options = before_; }
    TEditScope RedoScope() const override {
        return {TEditScope::ProjectOptions, &project_, nullptr, 0, 0};
    }

private:
    TRssProject& project_;
    const TRssProjectOptions before_;
    const TRssProjectOptions after_;
};

// The two lists go from one arrangement of projects to another; the command holds the projects
// that are in neither list meanwhile (a new project while undone, an emptied trash while done).
class TListsCommand : public TEditCommand {
public:
    TListsCommand(TEditStack& edits, const QString& name, TProjectLists before, TProjectLists after,
                  std::vector<std::unique_ptr<TRssProject>> added, TEditScope redoScope,
                  TEditScope undoScope)
        : TEditCommand(edits, name), before_(std::move(before)), after_(std::move(after)),
          held_(std::move(added)), redoScope_(redoScope), undoScope_(undoScope) {}

protected:
    void Do() override { Arrange(after_); }
    void Undo() override { Arrange(before_); }
    TEditScope RedoScope() const override { return redoScope_; }
    TEditScope UndoScope() const override { return undoScope_; }

private:
    // Rebuilds both lists from nothing, which serves redo and undo alike and needs no record of
    // single moves. Each project named in lists must be in a list or in held_, or pool.at throws,
    // and must be named only once, because its pointer is moved out on first use.
    void Arrange(const TProjectLists& lists) {
        std::unordered_map<const TRssProject*, std::unique_ptr<TRssProject>> pool;
        for (TRssProjectList* list : {&edits_.Active(), &edits_.Trash()})
            while (list->Count() > 0) {
                std::unique_ptr<TRssProject> project = list->Delete(list->Count() - 1);
                const TRssProject* key = project.get();
                pool.emplace(key, std::move(project));
            }
        for (std::unique_ptr<TRssProject>& project : held_) {
            const TRssProject* key = project.get();
            pool.emplace(key, std::move(project));
        }
        // Only emptied pointers are left in it at this point; it is filled again below.
        held_.clear();
        for (TRssProject* project : lists.active)
            edits_.Active().Add(std::move(pool.at(project)));
        for (TRssProject* project : lists.trash)
            edits_.Trash().Add(std::move(pool.at(project)));
        // A project placed in a list left a null pointer behind in the pool. The others are in
        // neither list, and the command keeps them for the opposite direction.
        for (auto& [key, project] : pool)
            if (project)
                held_.push_back(std::move(project));
    }

    const TProjectLists before_;
    const TProjectLists after_;
    std::vector<std::unique_ptr<TRssProject>> held_;
    const TEditScope redoScope_;
    const TEditScope undoScope_;
};

} // namespace

TEditStack::TEditStack(TRssProjectList& active, TRssProjectList& trash, QObject* parent)
    : QObject(parent), active_(active), trash_(trash) {
    stack_.setUndoLimit(0); // as many steps as memory allows
}

TEditStack::~TEditStack() {
    // The commands go without a word to the window, which is going too.
    hooks_ = {};
    // Clearing deletes the commands without undoing them, and with them the items and projects
    // they still hold.
    stack_.clear();
}

// Copies addresses and order only; the lists go on owning the projects.
TProjectLists TEditStack::Lists() const {
    TProjectLists lists;
    for (int i = 0; i < active_.Count(); ++i)
        lists.active.push_back(active_.Items(i));
    for (int i = 0; i < trash_.Count(); ++i)
        lists.trash.push_back(trash_.Items(i));
    return lists;
}

// Either hook may be unset. The first one still sees the lists as they were, the second sees them
// changed.
void TEditStack::Apply(const TEditScope& scope, bool firstTime,
                       const std::function<void()>& change) {
    if (hooks_.aboutToChange)
        hooks_.aboutToChange(scope);
    change();
    if (hooks_.changed)
        hooks_.changed(scope, firstTime);
}

void TEditStack::Push(QUndoCommand* command) {
    // Pushing drops the steps that were undone, and with them the items only they held.
    if (stack_.index() < stack_.count())
        emit itemsForgotten();
    // The stack owns the command from here and runs its redo at once. It may also delete it
    // straight away after merging a date change, so the command must not be used after this call.
    stack_.push(command);
}

void TEditStack::SetItemTexts(TRssProject& project, TRssItem& item, const TItemTexts& texts,
                              const QString& name) {
    // Without this test an edit that leaves the texts alone would add an undo step that does
    // nothing, and drop the steps waiting to be redone.
    if (TItemTexts::Of(item) == texts)
        return;
    Push(new TItemTextsCommand(*this, name, project, item, texts));
}

void TEditStack::SetItemDate(TRssProject& project, TRssItem& item, TDateTime value) {
    if (item.DateTime == value)
        return;
    Push(new TItemDateCommand(*this, project, item, value));
}

void TEditStack::InsertItems(TRssProject& project, std::vector<std::unique_ptr<TRssItem>> items,
                             int position, bool sort, const QString& name) {
    if (items.empty())
        return;
    std::vector<TItemsCommand::TPlace> insertions;
    insertions.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        insertions.push_back({&project, items[k].get(), position + static_cast<int>(k)});
    Push(new TItemsCommand(*this, name, {}, std::move(insertions), sort ? &project : nullptr,
                           std::move(items)));
}

// The item is not destroyed: the command holds it for as long as the step can be undone.
void TEditStack::RemoveItem(TRssProject& project, TRssItem& item, const QString& name) {
    Push(new TItemsCommand(*this, name, {{&project, &item, project.Items.IndexOf(&item)}}, {},
                           nullptr, {}));
}

void TEditStack::MoveItems(TRssProject& from, const std::vector<TRssItem*>& items, TRssProject& to,
                           const QString& name) {
    if (items.empty() || &from == &to)
        return;
    std::vector<TItemsCommand::TPlace> removals, insertions;
    for (TRssItem* item : items) {
        removals.push_back({&from, item, from.Items.IndexOf(item)});
        // Appends behind what the target holds now: with 10 items there, the moved ones go to 10,
        // 11 and so on, until the sort places them by date.
        insertions.push_back({&to, item, to.Items.Count() + static_cast<int>(insertions.size())});
    }
    Push(new TItemsCommand(*this, name, std::move(removals), std::move(insertions), &to, {}));
}

void TEditStack::SetOptions(TRssProject& project, const TRssProjectOptions& options,
                            const QString& name) {
    if (project.Options == options)
        return;
    Push(new TOptionsCommand(*this, name, project, options));
}

// Lists is read here as the state to go back to, so the caller must not have touched the lists
// yet. A project in added that after does not name stays held by the command.
void TEditStack::SetLists(const TProjectLists& after,
                          std::vector<std::unique_ptr<TRssProject>> added,
                          const TEditScope& redoScope, const TEditScope& undoScope,
                          const QString& name) {
    Push(new TListsCommand(*this, name, Lists(), after, std::move(added), redoScope, undoScope));
}

// Commands pushed in a group still run at once, each between its own hooks, and one undo later
// reverses them last to first. Every call needs its EndGroup: until then QUndoStack neither undoes
// nor redoes.
void TEditStack::BeginGroup(const QString& name) {
    stack_.beginMacro(name);
}

void TEditStack::EndGroup() {
    stack_.endMacro();
}
