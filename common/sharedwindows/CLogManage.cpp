/*
 * Lists stored log records in a six-column table for a chosen span of time. Query checks the four
 * date and time pickers, builds the bounds and starts a job on m_query. The static readers turn
 * records into texts there without touching the dialog, and FillRows puts them into the list
 * afterwards. m_logType and m_alarmTypes together decide which log is meant; the filter list, the
 * headings and the statement all follow from them, so a change of log goes through ChangeLogType,
 * which rebuilds the controls before it queries.
 */
#include "sharedwindows/CLogManage.h"

#include <strings.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

#include "store/AccessDb.h"
#include "store/ReadRecords.h"
#include "textids/Client.h"
#include "threadkit/JMutex.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/controls/Button.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/DateTimeCtrl.h"
#include "ui/controls/ListCtrl.h"

namespace store = tarvo::store;

namespace {

// Bounds of the query in the stored text form, so that they compare with
// DATE || ' ' || TIME in time order.
store::DbDate Bound(const QDate& day, const QTime& time)
{
    return store::DbDate(store::DbDate::Kind::DateTime, day.year(), day.month(), day.day(), time.hour(),
                         time.minute(), time.second());
}

// A bound for the [DATE] column alone; the kind Day leaves the zero time parts without meaning.
store::DbDate Day(const QDate& day)
{
    return store::DbDate(store::DbDate::Kind::Day, day.year(), day.month(), day.day(), 0, 0, 0);
}

// The rows between two points in time: the days bound the index's first
// column, the points in time the rows of the first and last day.
constexpr const char* kBetween =
    " WHERE [DATE] BETWEEN ? AND ? AND ([DATE] || ' ' || [TIME]) BETWEEN ? AND ?";

// Columns 4 and 5 of the result list get these headings and widths.
void SetLastColumns(const ui::ListCtrl& list, int heading4, int width4, int heading5, int width5)
{
    // The first call appends columns 4 and 5 behind the four that onInitDialog inserted; later
    // calls find six and only change headings and widths.
    while (list.getColumnCount() < 6)
        list.insertColumn(list.getColumnCount(), QString(), ui::LVCFMT_CENTER);
    list.setColumnText(4, tr(heading4));
    list.setColumnWidth(4, width4);
    list.setColumnText(5, tr(heading5));
    list.setColumnWidth(5, width5);
}

// Where the wanted columns are among a query's columns; -1 for one it
// lacks, which reads as empty.
std::vector<int> Positions(const std::vector<std::string>& names, std::initializer_list<const char*> wanted)
{
    std::vector<int> at;
    for (const char* column : wanted) {
        // Names are compared without regard to letter case, and the first match wins: for the
        // columns ID, Date and TIME, the wanted DATE and USER give 1 and -1.
        const auto found = std::find_if(names.begin(), names.end(), [column](const std::string& name) {
            return strcasecmp(name.c_str(), column) == 0;
        });
        at.push_back(found == names.end() ? -1 : static_cast<int>(found - names.begin()));
    }
    return at;
}

// The texts of one column of a query's rows. Dates, users, devices and
// types repeat from row to row: while a column's value stays the same, its
// rows share the one text made of it.
class ColumnText {
public:
    enum class Form { AsStored,
                      Day };  // Day: 2025-06-01 shows as 2025/06/01
    explicit ColumnText(Form form = Form::AsStored) : m_form(form) {}

    // The text of the column at `at` of `row` (-1: a column the query
    // lacks, which reads as empty).
    const QString& operator()(const std::vector<store::FieldValue>& row, int at)
    {
        if (at < 0) return m_text;
        std::string value = row[static_cast<size_t>(at)].ToText();
        // The text is made anew only when the stored value differs from the last one; the null
        // test covers the first row. The returned reference changes with a later call, so callers
        // copy it into the row's list at once. Each column needs its own object, since alternating
        // columns would defeat the sharing.
        if (value != m_value || m_text.isNull()) {
            m_text = QString::fromStdString(value);
            if (m_form == Form::Day) m_text.replace(QLatin1Char('-'), QLatin1Char('/'));
            m_value = std::move(value);
        }
        return m_text;
    }

private:
    Form m_form;
    std::string m_value;
    QString m_text;
};

}  // namespace

CLogManage::CLogManage(ui::WindowHandle parent, int operationLogString, AlarmTypeText alarmTypes)
    : ui::Dialog(kTemplateId, parent),
      m_operationLogString(operationLogString),
      m_alarmTypes(std::move(alarmTypes)),
      m_opened(QDateTime::currentDateTime())
{
    // A new filter queries at once, while a new log type first has to rebuild the filter list and
    // the headings.
    onCommand(ui::BN_CLICKED, kQuery, [this] { Query(); });
    onCommand(ui::CBN_SELCHANGE, kFilterList, [this] { Query(); });
    onCommand(ui::CBN_SELCHANGE, kLogTypeList, [this] { ChangeLogType(); });
}

bool CLogManage::onInitDialog()
{
    ui::Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox types(getDlgItem(kLogTypeList));
    // Item 0 is the alarm log only when m_alarmTypes is given; without it the operation log takes
    // that place. That is why the tests for the alarm log look at both m_alarmTypes and the index.
    if (m_alarmTypes) types.addString(tr(textids::client::kAlarmLog));  // alarm log
    types.addString(tr(m_operationLogString));
    types.setCurSel(0);

    const ui::ListCtrl list(getDlgItem(kResultList));
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    const struct {
        int heading, width;
    } columns[] = {{140, 50}, {170, 100}, {171, 100}, {169, 100}};
    // These four must be in before SetAlarmMode or SetOperationMode runs, because SetLastColumns
    // fills the list up to six. Their order is that of the texts the readers build: row number,
    // day, time, user.
    for (int i = 0; i < 4; ++i)
        list.insertColumn(i, tr(columns[i].heading), ui::LVCFMT_CENTER, columns[i].width);
    if (m_alarmTypes)
        SetAlarmMode();
    else
        SetOperationMode();

    // The span starts out as the whole day on which the dialog was constructed, 00:00:00 to
    // 23:59:59. Date and time sit in separate pickers, and Query takes just the date or the time
    // from each.
    const QDate today = m_opened.date();
    ui::DateTimeCtrl(getDlgItem(kStartDate)).setTime(QDateTime(today, QTime(0, 0, 0)));
    ui::DateTimeCtrl(getDlgItem(kEndDate)).setTime(QDateTime(today, QTime(23, 59, 59)));
    ui::DateTimeCtrl(getDlgItem(kStartTime)).setTime(QDateTime(today, QTime(0, 0, 0)));
    ui::DateTimeCtrl(getDlgItem(kEndTime)).setTime(QDateTime(today, QTime(23, 59, 59)));
    return true;
}

void CLogManage::SetAlarmMode()
{
    const ui::ComboBox filter(getDlgItem(kFilterList));
    filter.resetContent();
    // The order of these items is a contract with AlarmQuery, which gets the selected index: 0 for
    // all, 1 for motion detection, 2 for the rest.
    for (int text : {textids::client::kAll, textids::client::kMotionDetection, textids::client::kAlarmInput})
        filter.addString(tr(text));
    filter.setCurSel(0);
    setDlgItemText(kFilterLabel, tr(textids::client::kAlarmType));
    const ui::ListCtrl list(getDlgItem(kResultList));
    list.deleteAllItems();
    SetLastColumns(list, textids::client::kAlarmType, 150, textids::client::kDevice, 130);
}

void CLogManage::SetOperationMode()
{
    const ui::ComboBox filter(getDlgItem(kFilterList));
    filter.resetContent();
    filter.addString(tr(textids::client::kAll));  // all
    filter.setCurSel(0);
    setDlgItemText(kFilterLabel, tr(textids::client::kOperation));
    const ui::ListCtrl list(getDlgItem(kResultList));
    // Rows of the other log would stand under the wrong headings, so they go before the last two
    // columns are renamed.
    list.deleteAllItems();
    SetLastColumns(list, textids::client::kOperation, 130, textids::client::kDetails, 180);
}

void CLogManage::ChangeLogType()
{
    const int selected = ui::ComboBox(getDlgItem(kLogTypeList)).getCurSel();
    // Choosing the shown log again does nothing, so its rows and filter stay; a negative index
    // means that no item is selected.
    if (selected < 0 || selected == m_logType) return;
    m_logType = selected;
    if (m_alarmTypes && selected == 0)
        SetAlarmMode();
    else
        SetOperationMode();
    Query();
}

void CLogManage::Query()
{
    // A second query is turned away while one runs, in addition to the disabled controls.
    if (m_query.busy()) return;
    const QDate startDate = ui::DateTimeCtrl(getDlgItem(kStartDate)).getTime().date();
    const QDate endDate = ui::DateTimeCtrl(getDlgItem(kEndDate)).getTime().date();
    const QTime startTime = ui::DateTimeCtrl(getDlgItem(kStartTime)).getTime().time();
    const QTime endTime = ui::DateTimeCtrl(getDlgItem(kEndTime)).getTime().time();
    if (startDate > endDate) {
        ui::messageBox(handle(), tr(textids::client::kDateSettingIsWrong), QStringLiteral("Tip"),
                       ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // The times are compared only within one day. From 22:00 on 1 June to 06:00 on 3 June is a
    // valid span although 22:00 is later than 06:00; equal times on one day are valid too.
    if (startDate == endDate && startTime > endTime) {
        ui::messageBox(handle(), tr(textids::client::kTimeSettingIsWrong), QStringLiteral("Tip"), ui::MB_OK);
        return;
    }
    ShowQueryRunning(true);
    ui::ListCtrl(getDlgItem(kResultList)).deleteAllItems();
    // The order must match the four markers in kBetween. For 1 June 22:00 to 3 June 06:00 the
    // first pair admits three days, and the second drops what lies before 22:00 on the first day
    // or after 06:00 on the last.
    const store::DbParams bounds{Day(startDate), Day(endDate), Bound(startDate, startTime), Bound(endDate, endTime)};
    const bool alarms = m_alarmTypes && m_logType == 0;
    // The kind of log is fixed when the query starts, so the rows are filled in by the rules they
    // were read with. The controls come back last, also after a failed read, since FillRows
    // returns normally then.
    const auto done = [this, alarms](const Rows& rows) {
        FillRows(rows, alarms);
        ShowQueryRunning(false);
    };
    // The control is read and the system database handle fetched here, before the job starts. The
    // jobs hold their own copies of statement, bounds and handle and do not capture the dialog, so
    // they can outlive it.
    if (alarms)
        m_query.run([query = AlarmQuery(ui::ComboBox(getDlgItem(kFilterList)).getCurSel()),
                     bounds](std::stop_token) { return ReadAlarmRows(query, bounds); },
                    done);
    else
        m_query.run([system = store::SystemDatabase(), bounds](std::stop_token) { return ReadLogRows(system, bounds); },
                    done);
}

void CLogManage::ShowQueryRunning(bool running)
{
    // The cursor lasts as long as the object in m_queryCursor: emplace shows it and reset ends it.
    if (running)
        m_queryCursor.emplace(ui::WaitCursor::Kind::Background);
    else
        m_queryCursor.reset();
    for (const int id : {kQuery, kLogTypeList, kFilterList})
        ui::ControlRef(getDlgItem(id)).enableWindow(!running);
}

void CLogManage::FillRows(const Rows& rows, bool alarms)
{
    if (!rows) {
        ui::messageBox(handle(), tr(textids::client::kDatabaseOperationFailed), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // The type texts come from the program's callback, which is therefore called here and not on
    // the worker. Only alarm rows have an entry in alarmTypes for each row; for the operation log
    // that vector is empty and must not be indexed. A row without a numeric type keeps its empty
    // column 4.
    if (alarms) {
        std::map<int, QString> typeTexts;  // each type's text asked for once
        for (size_t i = 0; i < rows->texts.size(); ++i) {
            const std::optional<int> type = rows->alarmTypes[i];
            if (!type) continue;
            // try_emplace reports whether the type is new, so a thousand alarms of two types cost
            // two calls of the callback.
            auto [known, added] = typeTexts.try_emplace(*type);
            if (added) known->second = m_alarmTypes(*type);
            rows->texts[i][4] = known->second;
        }
    }
    const ui::ListCtrl list(getDlgItem(kResultList));
    list.insertItems(list.getItemCount(), rows->texts);
}

CLogManage::Rows CLogManage::ReadLogRows(const store::ConnectionHandle& system, const store::DbParams& bounds)
{
    enum { kDate,
           kTime,
           kUser,
           kOperate,
           kDetail };
    std::vector<int> at;
    auto rows = std::make_shared<Read>();
    ColumnText day(ColumnText::Form::Day), time, user, operate, detail;
    // The positions are looked up once, when the column names arrive, and must be there before the
    // first row, which indexes `at`. The enum and the list of names have to stay in the same
    // order.
    const auto columns = [&](const std::vector<std::string>& names) {
        at = Positions(names, {"DATE", "TIME", "USER", "OPERATE", "DETAIL"});
    };
    const auto row = [&](const std::vector<store::FieldValue>& r) {
        // The number is taken before the row is added, so the first row is 1.
        rows->texts.push_back({QString::number(rows->texts.size() + 1), day(r, at[kDate]), time(r, at[kTime]),
                               user(r, at[kUser]), operate(r, at[kOperate]), detail(r, at[kDetail])});
    };
    if (!store::ReadRecords(system, LogQuery(), bounds, columns, row)) return nullptr;
    return rows;
}

std::string CLogManage::AlarmQuery(int filter)
{
    // Item 1 motion detection only, item 2 every other type.
    const char* condition = filter == 1 ? " AND [TYPE] = '0'" : filter == 2 ? " AND [TYPE] <> '0'"
                                                                            : "";
    // Any filter but 1 and 2, including -1 for no selection, adds no condition. The rows come in
    // the order of their ID, not sorted by time.
    return std::string("SELECT * FROM [ALARM]") + kBetween + condition + " ORDER BY [ID]";
}

std::string CLogManage::LogQuery() { return std::string("SELECT * FROM [LOG]") + kBetween + " ORDER BY [ID]"; }

CLogManage::Rows CLogManage::ReadAlarmRows(const std::string& query, const store::DbParams& bounds)
{
    enum { kDate,
           kTime,
           kUser,
           kDevice,
           kType };
    std::vector<int> at;
    auto rows = std::make_shared<Read>();
    ColumnText day(ColumnText::Form::Day), time, user, device, typeText;
    const auto columns = [&](const std::vector<std::string>& names) {
        at = Positions(names, {"DATE", "TIME", "USER", "DEVICE", "TYPE"});
    };
    const auto row = [&](const std::vector<store::FieldValue>& r) {
        bool isNumber = false;
        // A TYPE that is missing or not a number leaves isNumber false and is stored as nullopt.
        // Both vectors grow by one for each row, which FillRows relies on when it uses one index
        // for both.
        const int type = typeText(r, at[kType]).toInt(&isNumber);
        rows->texts.push_back({QString::number(rows->texts.size() + 1), day(r, at[kDate]), time(r, at[kTime]),
                               user(r, at[kUser]), QString(), device(r, at[kDevice])});
        rows->alarmTypes.push_back(isNumber ? std::optional<int>(type) : std::nullopt);
    };
    // The rows are turned into text as they are read, under the lock.
    JMutexAutoLock lock(store::AlarmDatabaseLock());
    // The lock is taken before the alarm database is asked for and is held until the last record
    // is read; it is released on either return.
    if (!store::ReadRecords(store::AlarmDatabase(), query, bounds, columns, row)) return nullptr;
    return rows;
}
