/*
 * Writes journal rows through the real queue into the test database and reads them back. It checks
 * that Cyrillic, backslashes, quotes and apostrophes arrive unchanged and that an empty kind is
 * stored as NULL.
 */
#include "TestDatabase.h"
#include "EventRing.h"
#include "WorkPump.h"

#include "db/Journal.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(JournalRows, TextsArriveExactlyAndAnEmptyKindIsNull)
{
    TTestDatabase db;
    TSqlConnection connection;
    db.Configure(connection);
    connection.Connect();
    TSqlWork work(connection);
    TJournal journal(work);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Новое задание: Плотность=1.65", "vireya_op@'10.0.0.7'"},
        {"path C:\\LOG\\ and \"quotes\" and 'apostrophes'", "СЛУЖБА ПРИЕМА"},
        {"end with a backslash \\", "kind \\'"},
        {"Программа контроля загружена.", ""},
    };
    for (const auto& [text, kind] : rows)
        ASSERT_TRUE(journal.WriteJournal(text, kind));
    // WriteJournal only queues, so the rows reach the table once the queue is run.
    RunQueue(work);

    // Rows of one millisecond may share a number, so they are matched by text.
    std::map<std::string, TSqlValue> expected, stored;
    for (const auto& [text, kind] : rows)
        expected[text] = kind.empty() ? TSqlValue() : TSqlValue(kind);
    auto table = db.Admin().Query("select MessageText, MessageKind, RecMoment from control_log");
    for (const auto& row : table.Rows) {
        stored[std::get<std::string>(row[0])] = row[1];
        EXPECT_TRUE(std::holds_alternative<TSqlDateTime>(row[2]));
    }
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(TakeEvents().empty());
}

}  // namespace
