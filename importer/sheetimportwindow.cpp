/*
 * Lets the user map the columns of a sheet to server fields, shows what an import would do, and
 * carries it out. chooseSheet() fills m_header; every later change of a mapping or an option ends
 * in replan(), which turns the sheet's rows into m_plan and shows it. importRows() stores that
 * plan as it stands and does not look at the options again, so m_plan and m_ready must follow each
 * change. Planning and storing each open their own RegisterDb at m_db.location() on a worker
 * thread, while widgets are touched only from the window's thread.
 */
#include "importer/sheetimportwindow.h"

#include "core/fileops/exporter.h"
#include "core/listcolumns.h"
#include "core/registerdb.h"
#include "importer/sheetimportwindow_names.h"
#include "widgets/filedialog.h"
#include "widgets/fixedwindow.h"
#include "widgets/messagebox.h"
#include "widgets/offthread.h"
#include "widgets/readonlytable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Rows are 20 pixels high unless the caller sets another height, as the mapping table does to fit
// its combo boxes.
QTableWidget *newTable(QWidget *parent, const QString &name, const QStringList &titles)
{
    QTableWidget *table = newReadOnlyTable(parent, name, titles);
    table->verticalHeader()->setDefaultSectionSize(20);
    return table;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold"));
    return label;
}
} // namespace

// Two faults get a text of this window; for any other, the text readSheetFile() left in error
// stands. Since error is written through here, the caller has to pass a string.
std::optional<std::vector<SheetTable>> SheetImportWindow::readFile(const QString &path, QString *error)
{
    SheetFileFault fault;
    std::optional<std::vector<SheetTable>> sheets = readSheetFile(path, error, &fault);
    if (fault == SheetFileFault::NotASheetName)
        *error = QStringLiteral("只能导入 %1 文件").arg(sheetEndings(QStringLiteral(" 或 ")));
    else if (fault == SheetFileFault::NoSheets)
        *error = QStringLiteral("工作簿中没有工作表");
    return sheets;
}

// The saved choices are restored before the signals are connected, so putting them back starts no
// check. The one check needed comes from chooseSheet() at the end, when all widgets exist; it runs
// inside the constructor.
SheetImportWindow::SheetImportWindow(RegisterDb &db, const QString &path, std::vector<SheetTable> sheets,
                                     QWidget *parent)
    : QWidget(parent), m_db(db), m_path(path), m_sheets(std::move(sheets))
{
    setObjectName(SheetImportNames::window);
    makeFixedWindow(this, SheetImportTexts::title, 820, 680);
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    auto *file = new QLabel(QStringLiteral("文件：%1").arg(QDir::toNativeSeparators(path)), this);
    file->setObjectName(SheetImportNames::file);
    file->setToolTip(QDir::toNativeSeparators(path));
    // A label otherwise claims the width of its whole text, and a long path would press the sheet
    // combo box out of the row. The tooltip keeps the full path readable when the label is cut.
    file->setMinimumWidth(10);
    top->addWidget(file, 1);
    top->addWidget(new QLabel(QStringLiteral("工作表："), this));
    m_sheet = new QComboBox(this);
    m_sheet->setObjectName(SheetImportNames::sheet);
    m_sheet->setAccessibleName(SheetImportNames::sheet);
    m_sheet->setMinimumWidth(140);
    for (const SheetTable &t : m_sheets)
        m_sheet->addItem(t.name);
    top->addWidget(m_sheet);
    layout->addLayout(top);

    buildTables(layout);

    m_summary = new QLabel(this);
    m_summary->setObjectName(SheetImportNames::summary);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    QButtonGroup *choice = buildChoices(layout);

    QPushButton *cancel = buildButtonRow(layout);

    restoreChoices();
    connect(m_sheet, &QComboBox::currentIndexChanged, this, &SheetImportWindow::chooseSheet);
    // A change of radio button toggles two of them, the old one off and the new one on. Only the
    // second is acted on, so one click makes one plan.
    connect(choice, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *, bool on) {
        if (!on)
            return;
        m_blankClears->setEnabled(m_updateStored->isChecked());
        m_leaveOutProblems->setEnabled(m_updateStored->isChecked());
        replan();
    });
    connect(m_blankClears, &QCheckBox::toggled, this, &SheetImportWindow::replan);
    connect(m_leaveOutProblems, &QCheckBox::toggled, this, &SheetImportWindow::replan);
    connect(m_emptyToDefault, &QCheckBox::toggled, this, &SheetImportWindow::replan);
    // The mapping is shown again first, because a column without a field reads 追加到备注 or （不导入）
    // depending on this box.
    connect(m_extraToRemark, &QCheckBox::toggled, this, [this] {
        showMapping();
        replan();
    });
    connect(m_import, &QPushButton::clicked, this, [this] { importRows(); });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // The first sheet whose header names an IP column, or the first.
    const int first = std::max(0, serverSheet(m_sheets));
    // Setting index 0 on a combo box that already stands at 0 emits nothing, while any other index
    // does. With the signal blocked and chooseSheet() called by hand, both cases load the sheet
    // exactly once.
    const QSignalBlocker quiet(m_sheet);
    m_sheet->setCurrentIndex(first);
    chooseSheet(first);
}

// The column mapping and the problems side by side, the preview and the changes under them.
void SheetImportWindow::buildTables(QVBoxLayout *layout)
{
    auto *middle = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(caption(QStringLiteral("列对应"), this));
    m_mapping = newTable(this, SheetImportNames::mapping,
                         {QStringLiteral("列"), QStringLiteral("表头"), QStringLiteral("导入为")});
    m_mapping->setSelectionMode(QAbstractItemView::NoSelection);
    m_mapping->setColumnWidth(0, 36);
    m_mapping->setColumnWidth(1, 110);
    // Overrides the 20 pixels of newTable(), as each row carries a combo box.
    m_mapping->verticalHeader()->setDefaultSectionSize(24);
    m_mapping->setFixedWidth(300);
    left->addWidget(m_mapping);
    middle->addLayout(left);
    auto *right = new QVBoxLayout;
    right->addWidget(caption(QStringLiteral("检查结果"), this));
    m_problems = newTable(this, SheetImportNames::problems,
                          {QStringLiteral("行"), QStringLiteral("内容"), QStringLiteral("说明")});
    m_problems->setColumnWidth(0, 50);
    m_problems->setColumnWidth(1, 150);
    right->addWidget(m_problems);
    middle->addLayout(right, 1);
    layout->addLayout(middle, 2);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(SheetImportNames::pages);
    // The sheet's row number comes first, so field c of listColumns() stands in preview column c +
    // 1, here and in showPlan().
    QStringList titles{QStringLiteral("行")};
    for (const ListColumn &c : listColumns())
        titles << c.title;
    m_preview = newTable(this, SheetImportNames::preview, titles);
    m_preview->setColumnWidth(0, 44);
    // A column keeps its list width unless that is too narrow: 60 becomes 80, or 130 for the
    // customer, while 150 stays 150.
    for (int c = 0; c < fieldCount(); ++c)
        m_preview->setColumnWidth(
            c + 1, std::max(listColumns()[size_t(c)].width, c == listIndex(ServerField::Customer) ? 130 : 80));
    m_pages->addTab(m_preview, SheetImportTexts::previewTab.arg(kPreviewRows));
    m_changes = newTable(this, SheetImportNames::changes,
                         {QStringLiteral("行"), QStringLiteral("服务器IP"), QStringLiteral("字段"),
                          QStringLiteral("原值"), QStringLiteral("新值")});
    m_changes->setColumnWidth(0, 44);
    m_changes->setColumnWidth(1, 120);
    m_changes->setColumnWidth(2, 70);
    m_changes->setColumnWidth(3, 260);
    // Without wrapping, resizeRowsToContents() in showChanges() would measure a long text as a
    // single line.
    m_changes->setWordWrap(true);
    m_changes->horizontalHeader()->setStretchLastSection(true);
    // The 0 stands until the first plan; showChanges() then writes the real count into the tab.
    m_pages->addTab(m_changes, SheetImportTexts::changesTab.arg(0));
    layout->addWidget(m_pages, 3);
}

// How rows of IPs already stored are taken, one choice of four.
QButtonGroup *SheetImportWindow::buildChoices(QVBoxLayout *layout)
{
    auto *choices = new QHBoxLayout;
    // The group makes the four buttons exclude each other and gives the constructor one signal to
    // connect instead of four.
    auto *choice = new QButtonGroup(this);
    // Each pair holds the address of a member pointer, so the loop sets the members themselves.
    // The text on the button is also its object name.
    for (auto [button, name] :
         {std::pair{&m_refuseAll, SheetImportNames::refuseAll}, std::pair{&m_skipStored, SheetImportNames::skipStored},
          std::pair{&m_goodRows, SheetImportNames::goodRows},
          std::pair{&m_updateStored, SheetImportNames::updateStored}}) {
        *button = new QRadioButton(name, this);
        (*button)->setObjectName(name);
        choice->addButton(*button);
        choices->addWidget(*button);
    }
    // One button has to be checked from the start; a usable saved mode replaces this in
    // restoreChoices().
    m_refuseAll->setChecked(true);
    choices->addStretch(1);
    layout->addLayout(choices);
    return choice;
}

// The options and the two buttons; 取消 is returned.
QPushButton *SheetImportWindow::buildButtonRow(QVBoxLayout *layout)
{
    auto *bottom = new QHBoxLayout;
    m_blankClears = new QCheckBox(SheetImportNames::blankClears, this);
    m_blankClears->setObjectName(SheetImportNames::blankClears);
    // This option and the next apply only while m_updateStored is chosen, and the window starts
    // with m_refuseAll. The constructor's toggle handler and restoreChoices() keep both in step
    // with the choice.
    m_blankClears->setEnabled(false);
    m_leaveOutProblems = new QCheckBox(SheetImportNames::leaveOutProblems, this);
    m_leaveOutProblems->setObjectName(SheetImportNames::leaveOutProblems);
    m_leaveOutProblems->setToolTip(SheetImportTexts::leaveOutProblemsTip);
    m_leaveOutProblems->setEnabled(false);
    m_extraToRemark = new QCheckBox(SheetImportNames::extraToRemark, this);
    m_extraToRemark->setObjectName(SheetImportNames::extraToRemark);
    m_emptyToDefault = new QCheckBox(SheetImportNames::emptyToDefault, this);
    m_emptyToDefault->setObjectName(SheetImportNames::emptyToDefault);
    bottom->addWidget(m_blankClears);
    bottom->addWidget(m_leaveOutProblems);
    bottom->addWidget(m_extraToRemark);
    bottom->addWidget(m_emptyToDefault);
    bottom->addStretch(1);
    m_import = new QPushButton(SheetImportNames::importButton, this);
    m_import->setObjectName(SheetImportNames::importButton);
    m_import->setDefault(true);
    auto *cancel = new QPushButton(SheetImportNames::cancelButton, this);
    cancel->setObjectName(SheetImportNames::cancelButton);
    bottom->addWidget(m_import);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    return cancel;
}

namespace {
// The choices of the last import, per user of the computer.
std::unique_ptr<QSettings> importSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kavro"),
                                       QStringLiteral("sheetimport"));
}
// The saved number is a position in the order refuse, skip, good rows, update. restoreChoices()
// and saveChoices() each list the buttons in that order; changing it in one place, or at all,
// gives saved numbers another meaning.
const QString kModeKey = QStringLiteral("mode");
const QString kColumnsKey = QStringLiteral("columns"); // header text → field (or left out)
} // namespace

// Must run before the constructor connects the signals, and after the widgets exist.
void SheetImportWindow::restoreChoices()
{
    const std::unique_ptr<QSettings> settings = importSettings();
    QRadioButton *const choices[] = {m_refuseAll, m_skipStored, m_goodRows, m_updateStored};
    const int mode = settings->value(kModeKey, 0).toInt();
    // A number outside 0 to 3 leaves m_refuseAll checked, and a text that is no number reads as 0,
    // which is the same choice.
    if (mode >= 0 && mode < 4)
        choices[mode]->setChecked(true);
    for (QCheckBox *box : {m_blankClears, m_leaveOutProblems, m_extraToRemark, m_emptyToDefault})
        box->setChecked(settings->value(box->objectName(), false).toBool());
    // The toggle handler is not connected yet, so the two dependent boxes are enabled by hand.
    // They keep their saved ticks even while disabled.
    m_blankClears->setEnabled(m_updateStored->isChecked());
    m_leaveOutProblems->setEnabled(m_updateStored->isChecked());
    const QVariantMap columns = settings->value(kColumnsKey).toMap();
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        m_rememberedColumns.insert(it.key(), it.value().toInt());
}

// Called only after a successful import, so a cancelled or failed one changes nothing of what is
// remembered.
void SheetImportWindow::saveChoices() const
{
    const std::unique_ptr<QSettings> settings = importSettings();
    const QList<const QRadioButton *> choices{m_refuseAll, m_skipStored, m_goodRows, m_updateStored};
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i]->isChecked())
            settings->setValue(kModeKey, i);
    for (const QCheckBox *box : {m_blankClears, m_leaveOutProblems, m_extraToRemark, m_emptyToDefault})
        settings->setValue(box->objectName(), box->isChecked());
    // Each titled column as it was mapped, added to what earlier sheets taught.
    QVariantMap columns = settings->value(kColumnsKey).toMap();
    // m_titles ends at the last column with a combo box while m_header.fields can be longer, so
    // columns past the boxes are not remembered. An untitled column has no key to be stored under.
    // When two columns share a title, the later one's mapping is kept.
    for (int c = 0; c < int(m_titles.size()) && c < int(m_header.fields.size()); ++c)
        if (!m_titles[c].isEmpty())
            columns.insert(m_titles[c], m_header.fields[size_t(c)]);
    settings->setValue(kColumnsKey, columns);
}

// Sets the combo boxes from m_header, the reverse of what their handlers do. Index 0 is （不导入）, 1
// to fieldCount() are the fields and the last is 追加到备注, so field 2 is shown by index 3.
void SheetImportWindow::showMapping()
{
    for (int c = 0; c < m_mapping->rowCount() && c < int(m_header.fields.size()); ++c) {
        auto *box = qobject_cast<QComboBox *>(m_mapping->cellWidget(c, 2));
        if (!box)
            continue;
        const int field = m_header.fields[size_t(c)];
        // Unblocked, the box would run its handler, which writes m_header and replans for each
        // row. Blocking also keeps a -1 column at -1 while it shows （不导入）: ticking m_extraToRemark
        // later still appends it, unlike a column the user left out.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(field >= 0                     ? field + 1
                             : field == kColumnLeftOut      ? 0
                             : m_extraToRemark->isChecked() ? fieldCount() + 1
                                                            : 0);
    }
}

// Builds the mapping anew for one sheet: header found, width measured, remembered mappings laid
// over it, one combo box per column, then the check. Mappings changed by hand for another sheet
// are lost unless an import saved them.
void SheetImportWindow::chooseSheet(int index)
{
    // A combo box reports -1 when it has no current entry.
    if (index < 0 || index >= int(m_sheets.size()))
        return;
    const SheetTable &table = m_sheets[size_t(index)];
    // Without a header row every row is data, and the user says which column is which.
    m_header = findHeader(table).value_or(SheetHeader{});
    // The columns that hold anything in the first rows, as many as a person can map by hand; a
    // sheet wider than that is mapped by its header (a box a column would take minutes to make).
    qsizetype columns = 0;
    // The limit reaches ten rows past the header: with the header at index 2 it is 13, so rows 0
    // to 12 are measured. A row whose last cell is in column 6 makes the sheet at least 7 wide.
    for (int r = 0; r < std::min<int>(int(table.rows.size()), 10 + 1 + m_header.row); ++r)
        if (!table.rows[r].cells().empty())
            columns = std::max<qsizetype>(columns, table.rows[r].cells().back().first + 1);
    // The fields take the full width before the number of boxes is cut, so columns beyond
    // kMappedColumns keep what the header gave them and are still imported. Columns the header did
    // not cover start at -1, mapped to no field.
    m_header.fields.resize(size_t(columns), -1);
    columns = std::min<qsizetype>(columns, kMappedColumns);
    // Without a header the first row's values stand in the title column, as a hint to what each
    // column holds. An empty sheet gives an empty row.
    const SheetRow titleRow = m_header.row >= 0      ? table.rows[m_header.row]
                              : table.rows.isEmpty() ? SheetRow()
                                                     : table.rows[0];
    // A column of a header the user mapped by hand last time is mapped the same way again.
    if (m_header.row >= 0) {
        for (int c = 0; c < int(m_header.fields.size()); ++c) {
            const auto remembered = m_rememberedColumns.constFind(titleRow.value(c).trimmed());
            // The number comes from a settings file, and a field outside the list would later
            // index past the end of listColumns(). Such an entry is ignored and the header's own
            // mapping stands.
            if (remembered != m_rememberedColumns.cend() && *remembered >= kColumnLeftOut && *remembered < fieldCount())
                m_header.fields[size_t(c)] = *remembered;
        }
    }
    m_titles.clear();
    for (int c = 0; c < int(columns); ++c)
        m_titles << titleRow.value(c).trimmed();
    m_mapping->setRowCount(int(columns));
    QStringList choices{SheetImportTexts::notImported};
    for (const ListColumn &c : listColumns())
        choices << c.title;
    // Has to stay last, after all fields: the handler below and showMapping() know it by its index
    // fieldCount() + 1.
    choices << SheetImportTexts::toRemark;
    for (int c = 0; c < int(columns); ++c) {
        m_mapping->setItem(c, 0, readOnlyCell(columnLetters(c)));
        m_mapping->setItem(c, 1, readOnlyCell(titleRow.value(c).trimmed()));
        auto *box = new QComboBox(m_mapping);
        box->addItems(choices);
        box->setAccessibleName(QStringLiteral("%1 列导入为").arg(columnLetters(c)));
        // Connected only after addItems(), because filling an empty combo box selects entry 0 and
        // would mark the column as left out. The index is captured as c, so a row must keep its
        // place in the table.
        connect(box, &QComboBox::currentIndexChanged, this, [this, c](int i) {
            // （不导入）: left out, never appended to 备注 either; （追加到备注）: appended, as every
            // column that maps to no field is while 未对应的列追加到备注 is ticked.
            m_header.fields[size_t(c)] = i == 0 ? kColumnLeftOut : i > fieldCount() ? -1 : i - 1;
            // Ticking the box already runs showMapping() and replan() through its own handler; a
            // call here as well would check the sheet twice.
            if (i > fieldCount() && !m_extraToRemark->isChecked())
                m_extraToRemark->setChecked(true);
            else
                replan();
        });
        // The table takes ownership of the box and deletes the one that an earlier sheet had in
        // this cell.
        m_mapping->setCellWidget(c, 2, box);
    }
    showMapping();
    replan();
}

// Answers RefuseAll when none of the other three is checked, so there is no undefined case.
SheetMode SheetImportWindow::mode() const
{
    if (m_skipStored->isChecked())
        return SheetMode::SkipStored;
    if (m_goodRows->isChecked())
        return SheetMode::GoodRowsOnly;
    if (m_updateStored->isChecked())
        return SheetMode::UpdateStored;
    return SheetMode::RefuseAll;
}

// Reads the whole state of the window anew each time: sheet, mapping, mode and options. It waits
// for the worker, then replaces m_plan and m_ready and redraws the tables, the summary and the
// import button from them.
void SheetImportWindow::replan()
{
    const int index = m_sheet->currentIndex();
    if (index < 0 || index >= int(m_sheets.size()))
        return;
    std::vector<SheetServer> rows = sheetServers(m_sheets[size_t(index)], m_header, m_extraToRemark->isChecked());
    // The preview's rows as they will be stored, before the plan takes them.
    std::vector<SheetServer> shown(rows.begin(), rows.begin() + std::min<qsizetype>(kPreviewRows, rows.size()));
    for (SheetServer &row : shown)
        row.server.remark = remarkWithExtras(row.server.remark, row.extras);
    // Rows are known by their address, so without a column for it the import stays disabled
    // whatever the plan says.
    const bool hasIp = m_header.has(1);
    SheetOptions options;
    options.mode = mode();
    options.blankClears = m_blankClears->isChecked();
    options.leaveOutProblems = m_leaveOutProblems->isChecked();
    options.emptyCustomerToDefault = m_emptyToDefault->isChecked();
    // Taken from all columns, those without a combo box included. Columns left out or without a
    // field are negative and are skipped.
    for (int field : m_header.fields)
        if (field >= 0)
            options.mappedFields.push_back(field);
    // Checked on a connection and thread of their own (the stored IPs are looked up), the window
    // answering meanwhile; a long check shows its progress dialog, whose 取消 drops it.
    auto plan = std::make_shared<Read<SheetPlan>>();
    // Stands as the result until the worker writes its own, so a check dropped with 取消 comes out
    // below as failed, with this text as the reason.
    plan->status = Status::failed(SheetImportTexts::checkCancelled);
    QProgressDialog progress(SheetImportTexts::checking, SheetImportNames::cancelButton, 0, 0, this);
    progress.setWindowTitle(SheetImportTexts::title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // The worker captures nothing by reference: plan and rows are shared, location and options are
    // copies. It can therefore still be running when this function has returned after a 取消. What
    // it needs later must be captured the same way.
    runOffThread(
        &progress,
        [plan, location = m_db.location(), rows = std::make_shared<std::vector<SheetServer>>(std::move(rows)),
         options](OffThread &) mutable {
            RegisterDb db;
            // A database that cannot be opened is reported through the plan's status, the same way
            // as a check that failed.
            const Status opened = db.open(location);
            *plan = opened.ok() ? planSheetImport(db, std::move(*rows), options) : Read<SheetPlan>{opened, {}};
        },
        true);
    // Also stops the dialog's timer, which would otherwise bring it up after 400 milliseconds
    // although the check has ended.
    progress.reset();
    if (!plan->ok()) {
        // The old plan belongs to options that no longer hold. Emptying it and clearing m_ready
        // keeps importRows() from storing it, even when called from code and not by the button.
        m_plan = {};
        m_ready = false;
        m_import->setEnabled(false);
        m_summary->setText(SheetImportTexts::readFailed.arg(plan->status.reason));
        showChanges();
        return;
    }
    m_plan = std::move(plan->value);
    m_ready = hasIp && m_plan.storable();
    showPlan(shown);
    showChanges();
    // The plan's own flag is read here, not the check box, which covers only one of the ways to
    // leave rows with problems out.
    const bool blocks = !m_plan.problems.empty() && !m_plan.leaveOutProblems;
    // The first case that fits gives the summary, so the order matters: a missing address column
    // comes before problems, and blocking problems before any count of rows to store.
    if (!hasIp)
        m_summary->setText(SheetImportTexts::noIpColumn);
    else if (blocks)
        m_summary->setText(SheetImportTexts::blocked.arg(m_plan.problems.size()));
    else if (m_plan.mode == SheetMode::UpdateStored && (!m_plan.changes.empty() || m_plan.unchanged))
        m_summary->setText(m_ready ? SheetImportTexts::updatePlan.arg(m_plan.changes.size())
                                             .arg(m_plan.unchanged)
                                             .arg(m_plan.toStore.size())
                                             .arg(m_plan.newCustomers.size()) +
                                         (m_plan.problems.empty()
                                              ? QString()
                                              : SheetImportTexts::problemsLeftOut.arg(m_plan.problems.size()))
                                   : SheetImportTexts::nothingChanges);
    else if (m_plan.toStore.empty())
        m_summary->setText(SheetImportTexts::noRows);
    else if (!m_plan.problems.empty())
        m_summary->setText(SheetImportTexts::goodRowsPlan.arg(m_plan.toStore.size())
                               .arg(m_plan.newCustomers.size())
                               .arg(m_plan.problems.size()));
    else
        m_summary->setText(SheetImportTexts::willImport.arg(m_plan.toStore.size()).arg(m_plan.newCustomers.size()) +
                           (m_plan.alreadyStored ? SheetImportTexts::skipped.arg(m_plan.alreadyStored) : QString()));
    m_import->setEnabled(m_ready);
    // An update with changes brings its page to the front, the other modes the preview. An update
    // without changes leaves the page the user is on.
    if (m_plan.mode == SheetMode::UpdateStored && !m_plan.changes.empty())
        m_pages->setCurrentWidget(m_changes);
    else if (m_plan.mode != SheetMode::UpdateStored)
        m_pages->setCurrentWidget(m_preview);
}

// Draws one line per changed field, not per server: two servers with three and two changed fields
// give five lines. It is also called with an empty plan, to clear the table.
void SheetImportWindow::showChanges()
{
    int lines = 0;
    for (const SheetChange &c : m_plan.changes)
        lines += int(c.fields.size());
    // Noted before the number is cut down, as the tab says so when lines are missing.
    const bool cut = lines > kChangeLines;
    lines = std::min(lines, kChangeLines);
    m_changes->setRowCount(lines);
    int r = 0;
    for (const SheetChange &c : m_plan.changes) {
        for (int field : c.fields) {
            // Leaves only the inner loop; each further change meets the same test at once, so
            // nothing is written past the last row.
            if (r >= lines)
                break;
            const ListColumn &column = listColumns()[size_t(field)];
            const QString before = c.before.*column.field;
            const QString after = c.after.*column.field;
            m_changes->setItem(r, 0, readOnlyCell(QString::number(c.sheetRow)));
            m_changes->setItem(r, 1, readOnlyCell(c.before.ip));
            m_changes->setItem(r, 2, readOnlyCell(column.title));
            m_changes->setItem(r, 3, readOnlyCell(before));
            // A cell that will be emptied would look like one without a value, so it is named. The
            // tooltip holds the real text.
            m_changes->setItem(r, 4, readOnlyCell(after.isEmpty() ? QStringLiteral("（清空）") : after));
            m_changes->item(r, 3)->setForeground(QColor(0x80, 0x80, 0x80));
            m_changes->item(r, 4)->setForeground(QColor(0x00, 0x60, 0x00));
            m_changes->item(r, 3)->setToolTip(before);
            m_changes->item(r, 4)->setToolTip(after);
            ++r;
        }
    }
    // A remark of several lines is read whole: the rows take the height of their texts (up to a
    // few lines each).
    m_changes->resizeRowsToContents();
    // At most 120 pixels, six rows of the usual height; the tooltips give the rest of a longer
    // text.
    for (int row = 0; row < m_changes->rowCount(); ++row)
        m_changes->setRowHeight(row, std::min(m_changes->rowHeight(row), 20 * 6));
    // Counts the servers changed, while the limit named after it counts lines.
    m_pages->setTabText(m_pages->indexOf(m_changes),
                        SheetImportTexts::changesTab.arg(m_plan.changes.size()) +
                            (cut ? SheetImportTexts::changesCut.arg(kChangeLines) : QString()));
}

// Takes the preview's rows from replan(), since m_plan holds only what will be stored and rows
// with problems have to be seen as well.
void SheetImportWindow::showPlan(const std::vector<SheetServer> &rows)
{
    // Keyed by the row number in the sheet, as positions in the preview differ from it. Of several
    // problems in one row the last is the preview's tooltip; the list of problems shows them all.
    QHash<int, QString> trouble;
    for (const SheetProblem &p : m_plan.problems)
        trouble.insert(p.sheetRow, p.what);
    m_preview->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const SheetServer &s = rows[size_t(r)];
        m_preview->setItem(r, 0, readOnlyCell(QString::number(s.sheetRow)));
        for (int c = 0; c < fieldCount(); ++c)
            m_preview->setItem(r, c + 1, readOnlyCell(s.server.*listColumns()[size_t(c)].field));
        // Comes after the row's cells are made, because item() gives null for a cell not yet set.
        // The loop runs to fieldCount() inclusive to colour the row number too.
        if (const auto what = trouble.constFind(s.sheetRow); what != trouble.constEnd())
            for (int c = 0; c <= fieldCount(); ++c) {
                m_preview->item(r, c)->setBackground(QColor(0xfd, 0xe2, 0xe2));
                m_preview->item(r, c)->setToolTip(*what);
            }
    }
    const int problems = int(m_plan.problems.size());
    // Problems come first, new customers after them: with 2 problems and 3 customers there are 5
    // rows, and the customers begin at row 2.
    m_problems->setRowCount(problems + int(m_plan.newCustomers.size()));
    for (int i = 0; i < problems; ++i) {
        const SheetProblem &p = m_plan.problems[size_t(i)];
        m_problems->setItem(i, 0, readOnlyCell(QString::number(p.sheetRow)));
        m_problems->setItem(i, 1, readOnlyCell(p.ip));
        m_problems->setItem(i, 2, readOnlyCell(p.what));
        m_problems->item(i, 2)->setToolTip(p.what);
        for (int c = 0; c < 3; ++c)
            m_problems->item(i, c)->setForeground(QColor(0xb0, 0x00, 0x00));
    }
    for (int i = 0; i < int(m_plan.newCustomers.size()); ++i) {
        // A new customer belongs to no single row of the sheet, so the number stays blank.
        m_problems->setItem(problems + i, 0, readOnlyCell(QString()));
        m_problems->setItem(problems + i, 1, readOnlyCell(m_plan.newCustomers[i]));
        m_problems->setItem(problems + i, 2, readOnlyCell(SheetImportTexts::newCustomer));
    }
}

// Proposes a name beside the source file; an empty answer means the user cancelled.
QString SheetImportWindow::askRejectsPath()
{
    const QFileInfo source(m_path);
    // A CSV source gives a CSV file, every other kind of workbook an .xlsx.
    const QString suffix =
        source.suffix().toLower() == QLatin1String("csv") ? QStringLiteral("csv") : QStringLiteral("xlsx");
    const QString proposed =
        source.absoluteDir().filePath(SheetImportTexts::rejectsName.arg(source.completeBaseName(), suffix));
    QString path = FileDialog::getSaveFileName(
        this, SheetImportTexts::rejectsTitle, proposed,
        suffix == QLatin1String("csv") ? QStringLiteral("CSV (*.csv)") : QStringLiteral("Excel 工作簿 (*.xlsx)"));
    // Keeps the ending in step with the format: "rest" becomes "rest.xlsx", and for a workbook
    // "rest.csv" becomes "rest.csv.xlsx".
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        path += QLatin1Char('.') + suffix;
    return path;
}

// True only when the plan was stored. A path passed in takes the place of the file dialog; the
// button passes none. On false the window stays open with its mapping and options.
bool SheetImportWindow::importRows(const QString &rejectsPath)
{
    if (!m_ready)
        return false;
    // The rows with problems first, as a sheet in the source's format: nothing is stored when it
    // cannot be written.
    QString rejects;
    if (m_plan.leaveOutProblems && !m_plan.problems.empty()) {
        rejects = rejectsPath.isEmpty() ? askRejectsPath() : rejectsPath;
        if (rejects.isEmpty())
            return false;
        // Still the sheet the plan was made from, because choosing another one replans at once.
        const SheetTable &table = m_sheets[size_t(m_sheet->currentIndex())];
        // The ending decides the format. A path passed in by a caller may have one that is not
        // known, which ends the import before anything is stored.
        const std::optional<ExportFormat> format = exportFormatFor(rejects);
        const Status written =
            format ? writeTextTable(rejects, *format, table.name.isEmpty() ? SheetImportTexts::title : table.name,
                                    rejectedRows(table, m_header, m_plan.problems))
                   : Status::failed(QStringLiteral("只能保存为 .xlsx 或 .csv 文件"));
        if (!written.ok()) {
            MessageBox::show(SheetImportTexts::rejectsFailed.arg(written.reason), MsgStyle::Error, std::nullopt, this);
            return false;
        }
    }
    // A reference into m_plan that the worker reads, so the plan must not be replaced before the
    // worker has ended; the calls of replan() below come after that.
    const std::vector<SheetServer> &rows = m_plan.toStore;
    const std::vector<std::pair<ServerRecord, ServerRecord>> changes = m_plan.changePairs();
    const size_t total = changes.size() + rows.size();
    QProgressDialog progress(SheetImportTexts::importing, SheetImportNames::cancelButton, 0, int(total), this);
    progress.setWindowTitle(SheetImportTexts::title);
    progress.setWindowModality(Qt::WindowModal);
    // Shown at once, unlike the dialog of a check, which waits 400 milliseconds.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    // Stored on a connection and thread of their own, the window answering meanwhile; a 取消
    // pressed before the window lets the transaction commit undoes everything.
    Status status;
    const QString location = m_db.location();
    // Works on this function's locals by reference, so it has to end before the function goes on.
    // For that reason the last argument that replan() passes must not be added here.
    runOffThread(&progress, [&](OffThread &shared) {
        RegisterDb db;
        status = db.open(location);
        if (!status.ok())
            return;
        status = db.addServersWithCustomers(
            rows.size(), [&rows](size_t i) -> const ServerRecord & { return rows[i].server; }, m_plan.newCustomers,
            [&shared, total](size_t done) {
                // Publishes the count for the dialog, then answers whether to go on. With 2
                // changes and 8 new rows the total is 10: up to 9 only a 取消 stops it, and at 10
                // mayFinish() decides whether the transaction commits.
                shared.done = qint64(done);
                if (shared.cancel)
                    return false;
                return done < total || shared.mayFinish();
            },
            changes);
    });
    // A cancelled import is told from a failed one only by this text, so it has to match the
    // reason RegisterDb gives.
    const bool cancelled = !status.ok() && status.reason == QLatin1String("cancelled");
    // The modal dialog has to be gone before a message box opens over the window.
    progress.reset();
    progress.hide();
    if (status.ok()) {
        const int servers = int(rows.size());
        const int customers = int(m_plan.newCustomers.size());
        QString said = SheetImportTexts::imported.arg(servers).arg(customers);
        if (m_plan.mode == SheetMode::UpdateStored)
            said = SheetImportTexts::updated.arg(changes.size()).arg(servers).arg(customers);
        else if (!rejects.isEmpty())
            said = SheetImportTexts::importedWithRejects.arg(servers)
                       .arg(customers)
                       .arg(m_plan.problems.size())
                       .arg(QDir::toNativeSeparators(rejects));
        MessageBox::show(said, MsgStyle::Information, std::nullopt, this);
        // Read from the widgets, so it comes before close().
        saveChoices();
        // The first number is new and changed servers together: 8 stored and 2 changed are
        // reported as 10.
        emit imported(servers + int(changes.size()), customers);
        close();
        return true;
    }
    if (cancelled) {
        MessageBox::show(SheetImportTexts::cancelled, MsgStyle::Information, std::nullopt, this);
        return false;
    }
    qWarning("sheet import failed: %s", qPrintable(status.reason));
    // Another user can store an address between the check and the import. Planning again gives the
    // user a plan that fits the database as it is now.
    if (status.fault == Fault::Duplicate) {
        MessageBox::show(SheetImportTexts::raced.arg(status.reason), MsgStyle::Warning, std::nullopt, this);
        replan(); // the row now shows as stored
    } else if (status.fault == Fault::Changed) {
        MessageBox::show(SheetImportTexts::changedMeanwhile.arg(status.reason), MsgStyle::Warning, std::nullopt, this);
        replan(); // the changes as they now stand
    } else if (status.fault == Fault::Denied || status.fault == Fault::DiskFull) {
        // Neither cause lies in the sheet, so the plan is kept and no new check is made.
        MessageBox::showWriteFailure(status.fault, this);
    } else {
        MessageBox::show(SheetImportTexts::failed.arg(status.reason), MsgStyle::Error, std::nullopt, this);
    }
    return false;
}
