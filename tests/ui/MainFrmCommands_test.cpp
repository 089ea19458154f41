// The feed commands of the main window: save with automatic export, export, import.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"

#include <QFileDialog>
#include <QPushButton>
#include <QStatusBar>

using namespace harness;

namespace {

const QString Fixtures = QStringLiteral(CORVANE_TEST_FIXTURES);

QStringList ProjectItemTitles(const TRssProject& project) {
    QStringList titles;
    for (int i = 0; i < project.Items.Count(); ++i)
        titles << ToQString(project.Items.Items(i)->Title);
    return titles;
}

// Projects A and B and the trashed X, each writing its feed on save into the data folder.
void SaveExportingWorkspace(Workspace& ws) {
    TRssProjectList projects, trash;
    for (const char* name : {"A", "B", "X"}) {
        auto project = MakeProject(name, {{"item", Date(2026, 3, 1)}});
        project->Options.ExportOnSave = true;
        project->Options.ExportTarget = FromQString(ws.File(QString::fromLatin1(name) + ".rdf"));
        (QByteArray(name) == "X" ? trash : projects).Add(std::move(project));
    }
    ws.Save("rss.xml", projects);
    ws.Save("trash.xml", trash);
}

// Answers the import dialog with a file name, or cancels it.
ModalAnswerer::Handler ImportAnswer(const QString& fileName) {
    return [fileName](QWidget* dialog) {
        if (fileName.isEmpty()) {
            QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
            return;
        }
        Child<QLineEdit>(dialog, "edtUri")->setText(fileName);
        QTest::mouseClick(Child<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
    };
}

// Types a name into the file dialog's name field, in folder, and confirms it.
void TypeFileName(QFileDialog* dialog, const QString& folder, const QString& name) {
    dialog->setDirectory(folder);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides accept()
}

} // namespace

class MainFrmCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void saveCommitsAndExportsTheSelectedProjectOnly();
    void exportWritesWhatWasLastCommitted();
    void importTwiceSkipsTheItemsAlreadyHeld();
    void importWithoutItemsChangesNothing();
    void cancelledImportReloadsTheEditor();
};

void MainFrmCommandsTest::saveCommitsAndExportsTheSelectedProjectOnly() {
    Workspace ws;
    SaveExportingWorkspace(ws);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();

    // Saving while the title is being typed: the typed title is in the store and the feed.
    ClickNode(Tree(f), "B");
    TypeInto(TitleField(f), QStringLiteral("typed"));
    Press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane"));
    QVERIFY(!form->Modified() && !form->EditPending());
    QVERIFY(ws.Exists("B.rdf"));
    QVERIFY(!ws.Exists("A.rdf"));
    QVERIFY(!ws.Exists("X.rdf"));
    QVERIFY(ws.ReadBytes("B.rdf").contains("typed"));
    QCOMPARE(ProjectItemTitles(*ws.Load("rss.xml")->Items(1)), QStringList{"typed"});

    // A project in the trash writes its feed too.
    ClickNode(Tree(f), "ごみ箱");
    Tree(f)->setExpanded(NodeByText(Tree(f), "X"), true);
    ClickNode(Tree(f), "X");
    TypeInto(TitleField(f), QStringLiteral("trashed"));
    Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(ws.ReadBytes("X.rdf").contains("trashed"));
    QVERIFY(!ws.Exists("A.rdf"));

    // With the trash node selected only the store files are written.
    QFile::remove(ws.File("B.rdf"));
    QFile::remove(ws.File("X.rdf"));
    ClickNode(Tree(f), "A");
    ClickRow(List(f), 0);
    Press(Qt::Key_Delete); // withdraws the item: a change
    ClickNode(Tree(f), "ごみ箱");
    Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!form->Modified());
    QVERIFY(!ws.Load("rss.xml")->Items(0)->Items.Items(0)->Checked);
    QVERIFY(!ws.Exists("A.rdf") && !ws.Exists("B.rdf") && !ws.Exists("X.rdf"));
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

void MainFrmCommandsTest::exportWritesWhatWasLastCommitted() {
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"committed", Date(2026, 3, 1)}}));
    ws.Save("rss.xml", projects);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();

    TypeInto(TitleField(f), QStringLiteral("uncommitted"));
    QStringList offered;
    answerer.Expect([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("rdf"));
        QCOMPARE(dialog->nameFilters(),
                 (QStringList{"RDFファイル (*.rdf)", "XMLファイル (*.xml)",
                              "対応ファイル (*.rdf *.xml)", "すべてのファイル (*)"}));
        QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("RDFファイル (*.rdf)"));
        TypeFileName(dialog, ws.Folder(), "out"); // the default suffix completes the name
    });
    Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(ws.Exists("out.rdf"));
    const QByteArray feed = ws.ReadBytes("out.rdf");
    QVERIFY(feed.contains("committed"));
    QVERIFY(!feed.contains("uncommitted"));
    QVERIFY(!form->Modified());
    QVERIFY(form->EditPending());
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("uncommitted"));

    // The dialog offers the name chosen last; an existing file is asked about first.
    answerer.Expect([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        offered = dialog->selectedFiles();
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides accept()
    });
    answerer.ExpectButton(QMessageBox::No); // do not overwrite
    answerer.ExpectReject();                // and then cancel the dialog
    Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(offered, QStringList{ws.File("out.rdf")});
    QCOMPARE(answerer.SeenDialogs().size(), size_t(4));
    QCOMPARE(answerer.SeenDialogs()[2].className, QStringLiteral("QMessageBox"));
    QCOMPARE(ws.ReadBytes("out.rdf"), feed);
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

void MainFrmCommandsTest::importTwiceSkipsTheItemsAlreadyHeld() {
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"mine", Date(2026, 2, 5)}}));
    ws.Save("rss.xml", projects);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();
    const QString feed = Fixtures + "/two-items.rdf";

    answerer.Expect(ImportAnswer(feed));
    ClickToolButton(f, "actImportRss");
    QCOMPARE(RowTitles(List(f)), (QStringList{"新しい記事", "mine", "古い記事"}));
    QVERIFY(form->Modified());

    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("2 件のアイテムを取り込みました"));

    // The same feed again: every item is one the project holds, so none is added, and that is
    // said, not shown as an error.
    Press(Qt::Key_S, Qt::ControlModifier);
    const QByteArray saved = ws.ReadBytes("rss.xml");
    ClickRow(List(f), 2);
    answerer.Expect(ImportAnswer(feed));
    ClickToolButton(f, "actImportRss");
    QCOMPARE(RowTitles(List(f)), (QStringList{"新しい記事", "mine", "古い記事"}));
    QCOMPARE(form->statusBar()->currentMessage(),
             QStringLiteral("0 件のアイテムを取り込みました（取り込み済みの 2 件は飛ばしました）"));
    QVERIFY(!form->Modified());
    Press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(ws.ReadBytes("rss.xml"), saved);
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

void MainFrmCommandsTest::importWithoutItemsChangesNothing() {
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"mine", Date(2026, 2, 5)}}));
    ws.Save("rss.xml", projects);
    ModalAnswerer answerer;
    auto form = ws.Open();

    answerer.Expect(ImportAnswer(Fixtures + "/not-rss.xml"));
    answerer.ExpectButton(QMessageBox::Ok);
    ClickToolButton(form.get(), "actImportRss");
    QCOMPARE(answerer.SeenDialogs().size(), size_t(2));
    QCOMPARE(answerer.SeenDialogs()[1].text,
             QStringLiteral("取り込めるアイテムがありませんでした."));
    QCOMPARE(RowTitles(List(form.get())), QStringList{"mine"});
    QCOMPARE(form->RssProjects().Items(0)->Items.Count(), 1);
    QVERIFY(!form->Modified());
}

void MainFrmCommandsTest::cancelledImportReloadsTheEditor() {
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"stored", Date(2026, 2, 5)}}));
    ws.Save("rss.xml", projects);
    ModalAnswerer answerer;
    auto form = ws.Open();

    TypeInto(TitleField(form.get()), QStringLiteral("typed"));
    answerer.ExpectReject();
    ClickToolButton(form.get(), "actImportRss");
    QCOMPARE(answerer.SeenDialogs().size(), size_t(1));
    QCOMPARE(answerer.SeenDialogs()[0].className, QStringLiteral("TImportRssForm"));
    QCOMPARE(TitleField(form.get())->currentText(), QStringLiteral("stored"));
    QCOMPARE(RowTitles(List(form.get())), QStringList{"stored"});
    QVERIFY(!form->Modified());
    QVERIFY(answerer.Unexpected().isEmpty());
}

QTEST_MAIN(MainFrmCommandsTest)
#include "MainFrmCommands_test.moc"
